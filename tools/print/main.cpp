// tessaly-print FILE.pdf... [--settings FILE.json]
// Dispatches prepared PDF labels, in the order given, exactly as the application does (same
// printers, strategy, label size, certificate and key, one connection and one round robin for
// the whole run) and prints each result record as one line of JSON.

#include "host/Config.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "host/Log.h"
#include "host/Paths.h"
#include "printing/PdfChecks.h"
#include "printing/PdfPageSize.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "state/BadgeSettings.h"
#include "state/SettingsFiles.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>

using namespace tessaly;

namespace {

// Exit statuses besides 0 (every file printed on a label printer).
constexpr int kExitError = 1; // a file refused or unreadable, the settings unreadable, or the viewer failed
constexpr int kExitUsage = 2;
constexpr int kExitNoPrinter = 3; // no printer configured, the service not reachable or not trusting us
constexpr int kExitRefused = 4; // every printer refused a job

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// Accepts the application's stored file ({"badgeSettings": {...}}), a badge settings record, or
// its printer section alone. Without a file: the stored settings, else the defaults.
Json printerSection(const QString& settingsFile)
{
    const QString path = settingsFile.isEmpty()
        ? QDir(paths::dataDir()).filePath(SettingsFiles::kBadgeSettingsFile)
        : settingsFile;
    if (settingsFile.isEmpty() && !QFile::exists(path))
        return printerSectionOf(defaultBadgeSettings());
    const std::optional<Json> parsed = parseJson(readFile(path));
    if (!parsed || !parsed->is_object())
        throw Error(QStringLiteral("%1: not a JSON object").arg(path));
    Json record = *parsed;
    if (record.contains("badgeSettings"))
        record = record["badgeSettings"];
    if (record.is_object() && record.contains("printerNames"))
        return record;
    return printerSectionOf(normalizeBadgeSettings(record));
}

// A file that may be sent: a PDF of at most 50 MB whose first page is at most 1000 mm long.
// Reads the beginning and the page tree only.
PageSizeMm checkFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (QString refusal = pdfRefusal(file.size(), file.read(8)); !refusal.isEmpty())
        throw Error(QStringLiteral("%1: %2").arg(path, refusal));
    const std::optional<PageSizeMm> page = firstPageSizeMmOfFile(path);
    if (!page)
        throw Error(QStringLiteral("%1: not a readable PDF (no page found)").arg(path));
    if (QString refusal = pageRefusal(*page); !refusal.isEmpty())
        throw Error(QStringLiteral("%1: %2").arg(path, refusal));
    return *page;
}

// The file as standard Base64, read a piece at a time into the text: its bytes are never held
// whole beside it.
QByteArray base64Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    constexpr qint64 kPiece = 3 * 256 * 1024; // whole groups of three bytes: no padding between pieces
    QByteArray base64;
    base64.reserve(qsizetype((file.size() + 2) / 3 * 4));
    QByteArray piece;
    while (!(piece = file.read(kPiece)).isEmpty())
        base64 += piece.toBase64();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return base64;
}

QCoro::Task<int> run(QStringList pdfFiles, QString settingsFile)
{
    std::optional<QzTrayClient> client;
    int status = 0;
    try {
        // Every file is checked before anything is printed: a bad one prints nothing.
        std::vector<PageSizeMm> pages;
        for (const QString& pdfFile : std::as_const(pdfFiles))
            pages.push_back(checkFile(pdfFile));
        const Json section = printerSection(settingsFile);

        const QString configDir = paths::configDir();
        const Config config = Config::load(configDir);
        const QzTrayClient::Options options = QzTrayClient::optionsFrom(config, configDir);
        if (qz::ensureCredentials(options.certificateFile, options.signingKeyFile))
            std::fprintf(stderr, "tessaly-print: made a new print-service certificate: %s\n",
                qPrintable(options.certificateFile));

        client.emplace(options);
        HostCommands commands(config.opener);
        PrintDispatcher dispatcher(*client, commands);
        // Not trusted: every file would meet the same refusal (and the person perhaps a prompt
        // each time). Say it once and send nothing.
        auto notTrusted = [&] {
            std::fprintf(stderr, "tessaly-print: nothing more sent; the certificate to import is %s\n",
                qPrintable(options.certificateFile));
            return kExitNoPrinter;
        };
        if (!dispatchSettingsOf(section).printerNames.empty()) {
            QFuture<bool> connecting = client->ensureConnected();
            if (!co_await connecting && client->lastConnectNotTrusted())
                co_return notTrusted();
        }
        for (qsizetype i = 0; i < pdfFiles.size(); ++i) {
            QCoro::Task<PrintResult> dispatch
                = dispatcher.dispatchPrint(base64Of(pdfFiles[i]), section, pages[size_t(i)]);
            const PrintResult result = co_await dispatch;
            std::printf("%s\n", dumpCompact(result.toJson()).c_str());
            std::fflush(stdout);
            switch (result.fallback) {
            case PrintResult::Fallback::None:
                break;
            case PrintResult::Fallback::NoPrinter:
            case PrintResult::Fallback::Unreachable:
                if (client->lastConnectNotTrusted()) {
                    status = std::max(status, notTrusted());
                    break;
                }
                std::fprintf(stderr,
                    "tessaly-print: %s: no printer configured or reachable, opened in the PDF viewer\n",
                    qPrintable(pdfFiles[i]));
                status = std::max(status, kExitNoPrinter);
                break;
            case PrintResult::Fallback::AllFailed:
                std::fprintf(stderr,
                    "tessaly-print: %s: every printer refused the job, opened in the PDF viewer\n",
                    qPrintable(pdfFiles[i]));
                status = std::max(status, kExitRefused);
                break;
            }
            if (result.fallback == PrintResult::Fallback::Unreachable && client->lastConnectNotTrusted())
                break;
        }
    } catch (...) {
        std::fprintf(stderr, "tessaly-print: %s\n", qPrintable(errorMessage(std::current_exception())));
        status = kExitError;
    }
    // A normal closure: the service would otherwise log an abnormal one after every run.
    if (client) {
        QCoro::Task<void> closing = client->closeConnection();
        co_await closing;
    }
    co_return status;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    paths::applyApplicationIdentity();
    log::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints PDF labels, in the order given, through the configured printers, or opens them in the\n"
        "PDF viewer. Prints one line of JSON per file.\n"
        "\n"
        "Exit status:\n"
        "  0  every file printed on a label printer\n"
        "  1  a file or the settings could not be read, a file is refused (not a PDF, empty,\n"
        "     larger than 50 MB, or a page longer than 1000 mm: nothing is sent), or the PDF\n"
        "     viewer could not be opened\n"
        "  2  wrong arguments\n"
        "  3  no printer configured or reachable: opened in the PDF viewer; or QZ Tray does not\n"
        "     trust the certificate: nothing is sent\n"
        "  4  every printer refused the job: opened in the PDF viewer\n"
        "With several files the higher status wins."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
        QStringLiteral(
            "Badge settings (JSON) to take the printer section from; default: the stored badge settings."),
        QStringLiteral("FILE.json"));
    parser.addOption(settings);
    parser.addPositionalArgument(QStringLiteral("FILE.pdf"),
        QStringLiteral("The PDFs to print, in this order."), QStringLiteral("FILE.pdf..."));
    parser.process(app);
    if (parser.positionalArguments().isEmpty())
        parser.showHelp(kExitUsage);

    return QCoro::waitFor(run(parser.positionalArguments(), parser.value(settings)));
}
