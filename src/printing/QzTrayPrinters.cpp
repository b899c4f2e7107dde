// The print service's printers: their names, and their resolutions as it reports them,
// kept for the current connection.
#include "QzTrayClient.h"

#include "host/Error.h"
#include "PrinterDensity.h"
#include "PrintingLog.h"
#include "QzMessages.h"

#include <algorithm>
#include <QCoroFuture>
#include <QPromise>

namespace tessaly {

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

QCoro::Task<QStringList> QzTrayClient::listPrinters()
{
    QFuture<bool> connecting = ensureConnected();
    if (!co_await connecting)
        co_return {};
    Json result;
    try {
        QCoro::Task<Json> find = call(std::string("printers.find"), Json::object(), true, std::nullopt);
        result = co_await find;
    } catch (...) {
        qCCritical(lcPrinting, "Failed to list printers: %s",
            qUtf8Printable(errorMessage(std::current_exception())));
        co_return {};
    }
    co_return qz::printerNames(result);
}

QCoro::Task<bool> QzTrayClient::readPrinterDetails()
{
    if (m_detailCall) {
        QFuture<bool> running = *m_detailCall;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_detailCall = promise->future();
    const quint64 connection = m_connectionSerial;
    std::optional<Json> result;
    try {
        QCoro::Task<Json> detail
            = call(std::string("printers.detail"), std::nullopt, true, m_options.detailTimeout);
        result = co_await detail;
    } catch (...) {
        qCWarning(lcPrinting, "Failed to read the printers' details: %s",
            qUtf8Printable(errorMessage(std::current_exception())));
    }
    const bool kept = result && connection == m_connectionSerial;
    if (kept) {
        for (auto& [name, dpi] : qz::reportedDensities(*result))
            m_densities[name] = dpi;
    }
    m_detailCall.reset();
    promise->addResult(kept);
    promise->finish();
    co_return kept;
}

QCoro::Task<std::optional<int>> QzTrayClient::printerDpi(QString printerName)
{
    QCoro::Task<std::map<QString, std::optional<int>>> reading = printerDensities({printerName});
    const std::map<QString, std::optional<int>> densities = co_await reading;
    const auto it = densities.find(printerName);
    co_return it == densities.end() ? std::nullopt : it->second;
}

QCoro::Task<std::map<QString, std::optional<int>>> QzTrayClient::printerDensities(QStringList printerNames)
{
    // One answer lists every printer; a printer it left out (added since) costs one more call.
    const bool unknown = std::any_of(printerNames.cbegin(), printerNames.cend(),
        [this](const QString& name) { return m_densities.count(name) == 0; });
    if (unknown && isConnected()) {
        const quint64 connection = m_connectionSerial;
        QCoro::Task<bool> reading = readPrinterDetails();
        co_await reading;
        // Asked once on this connection, answered or not.
        if (connection == m_connectionSerial) {
            for (const QString& name : std::as_const(printerNames))
                m_densities.try_emplace(name, std::nullopt);
        }
    }
    // A copy: QCoro's co_return moves from an lvalue it is given, the member included.
    std::map<QString, std::optional<int>> known = m_densities;
    co_return known;
}

} // namespace tessaly
