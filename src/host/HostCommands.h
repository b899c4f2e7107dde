#pragma once

#include "Json.h"

#include <functional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace tessaly {

// The four commands the host offers the interface: open an address in the browser, open a badge
// PDF in the system viewer, print the window, save the print-service certificate to Downloads.
//
// `run` reaches them by exact name with a JSON object of named arguments; the typed helpers do
// the same work directly. Every failure is thrown as Error with the text the interface shows.
// File and process work runs on the worker pool; the calling thread never blocks.
class HostCommands {
public:
    // Asks the platform to print the window's content; throws Error with the platform's reason
    // when the request is refused. Returns once the request is handed over.
    using PrintWindowHandler = std::function<void()>;

    // `opener` is started with one path or address as its only argument, without a shell, and
    // never waited for (the desktop's default opener, "xdg-open").
    explicit HostCommands(QString opener);

    // The window printer; the interface layer sets it once the main window exists.
    // Without one, "print_window" fails with "No main window".
    void setPrintWindowHandler(PrintWindowHandler handler);

    // Runs the command `name` ("open_url", "open_pdf_for_print", "print_window",
    // "save_certificate") with `arguments`; the result is null, or the path for
    // "save_certificate". An unknown name or a missing / non-text argument throws Error.
    QCoro::Task<Json> run(QString name, Json arguments);

    static bool isCommand(const QString& name);

    QCoro::Task<void> openUrl(QString url);
    QCoro::Task<void> openPdfForPrint(QString pdfBase64);
    // The same for Base64 text held as bytes, as a print job holds it: nothing of its size is
    // copied on the way to the file.
    QCoro::Task<void> openPdfForPrint(QByteArray pdfBase64);
    QCoro::Task<void> printWindow();
    // The full path of the file written.
    QCoro::Task<QString> saveCertificate(QString content);
    // Saves an export where the certificate goes (the Downloads folder of the home directory),
    // as `fileName` (a plain name, no folders), readable by its owner only; an existing file of
    // that name is replaced whole. The full path of the file written; errors read
    // "Failed to save <fileName>: <reason>".
    QCoro::Task<QString> saveDownload(QString fileName, QByteArray content);

    static inline const QString kCertificateFileName = QStringLiteral("tessaly-certificate.crt");

private:
    QString m_opener;
    PrintWindowHandler m_printWindow;
};

} // namespace tessaly
