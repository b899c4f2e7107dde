// tessaly-print FILE.pdf [--settings FILE.json]
// Dispatches a prepared PDF label exactly as the application does (same printers, strategy,
// label size, certificate and key) and prints the result record as one line of JSON.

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

#include <cstdio>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>

using namespace tessaly;

namespace {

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

QCoro::Task<int> run(QString pdfFile, QString settingsFile)
{
    try {
        const QString pdfBase64 = QString::fromLatin1(readFile(pdfFile).toBase64());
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
        QCoro::Task<PrintResult> dispatch = dispatcher.dispatchPrint(pdfBase64, section);
        const PrintResult result = co_await dispatch;
        std::printf("%s\n", dumpCompact(result.toJson()).c_str());
        co_return 0;
    } catch (...) {
        std::fprintf(stderr, "tessaly-print: %s\n", qPrintable(errorMessage(std::current_exception())));
        co_return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    paths::applyApplicationIdentity();
    log::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints a PDF label through the configured printers, or opens it in the PDF viewer."));
    parser.addHelpOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
        QStringLiteral(
            "Badge settings (JSON) to take the printer section from; default: the stored badge settings."),
        QStringLiteral("FILE.json"));
    parser.addOption(settings);
    parser.addPositionalArgument(QStringLiteral("FILE.pdf"), QStringLiteral("The PDF to print."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    return QCoro::waitFor(run(parser.positionalArguments().constFirst(), parser.value(settings)));
}
