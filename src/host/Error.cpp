/*
 * Turns a captured exception into display text by rethrowing it; Error is caught before its base,
 * std::exception.
 */
#include "Error.h"

namespace tessaly {

QString errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace tessaly
