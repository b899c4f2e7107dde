// tessaly-print FILE.pdf... [--settings FILE.json]
// Dispatches prepared PDF labels, in the order given, exactly as the application does (same
// printers, strategy, label size, certificate and key, one connection and one round robin for
// the whole run) and prints each result record as one line of JSON.

#include "host/Config.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "host/Log.h"
#include "host/Paths.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzCredentials.h"
#include "printing/QzTrayClient.h"
#include "state/BadgeSettings.h"
#include "state/SettingsFiles.h"

#include <algorithm>
#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>

using namespace tessaly;

namespace {

// Exit statuses besides 0 (every file printed on a label printer).
constexpr int kExitError = 1; // a file or the settings unreadable, or the viewer failed
constexpr int kExitUsage = 2;
constexpr int kExitNoPrinter = 3; // no printer configured, or the print service not reachable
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

QCoro::Task<int> run(QStringList pdfFiles, QString settingsFile)
{
    try {
        // Every file is read before anything is printed: a bad name prints nothing.
        QStringList badges;
        for (const QString& pdfFile : std::as_const(pdfFiles))
            badges.append(QString::fromLatin1(readFile(pdfFile).toBase64()));
        const Json section = printerSection(settingsFile);

        const QString configDir = paths::configDir();
        const Config config = Config::load(configDir);
        const QzTrayClient::Options options = QzTrayClient::optionsFrom(config, configDir);
        if (qz::ensureCredentials(options.certificateFile, options.signingKeyFile))
            std::fprintf(stderr, "tessaly-print: made a new print-service certificate: %s\n",
                qPrintable(options.certificateFile));

        QzTrayClient client(options);
        HostCommands commands(config.opener);
        PrintDispatcher dispatcher(client, commands);
        int status = 0;
        for (qsizetype i = 0; i < badges.size(); ++i) {
            QCoro::Task<PrintResult> dispatch = dispatcher.dispatchPrint(badges[i], section);
            const PrintResult result = co_await dispatch;
            std::printf("%s\n", dumpCompact(result.toJson()).c_str());
            std::fflush(stdout);
            switch (result.fallback) {
            case PrintResult::Fallback::None:
                break;
            case PrintResult::Fallback::NoPrinter:
            case PrintResult::Fallback::Unreachable:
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
        }
        co_return status;
    } catch (...) {
        std::fprintf(stderr, "tessaly-print: %s\n", qPrintable(errorMessage(std::current_exception())));
        co_return kExitError;
    }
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
        "  1  a file or the settings could not be read, or the PDF viewer could not be opened\n"
        "  2  wrong arguments\n"
        "  3  no printer configured or reachable: opened in the PDF viewer\n"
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
