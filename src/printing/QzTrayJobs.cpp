// Print jobs sent to the print service.
#include "QzTrayClient.h"

#include "host/Error.h"
#include "QzMessages.h"

namespace tessaly {

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

QCoro::Task<void> QzTrayClient::sendPdfJob(QString printerName, Json options, QByteArray pdfBase64)
{
    // The service would pick a printer of its own for a blank name.
    if (printerName.trimmed().isEmpty())
        throw Error(QStringLiteral("No printer name given"));
    Json printer = Json::object();
    printer["name"] = toStd(printerName);
    std::optional<QList<QByteArray>> params
        = qz::pdfJobParamsPieces(printer, qz::printOptions(options), pdfBase64);
    pdfBase64 = QByteArray(); // held by the pieces now
    QCoro::Task<Json> print
        = callWithText(std::string("print"), std::move(params), true, m_options.printTimeout);
    co_await print;
}

} // namespace tessaly
