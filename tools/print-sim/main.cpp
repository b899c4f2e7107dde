// tessaly-print-sim: a stand-in for the local print service, for the demo and for trying
// printing without label printers. Prints the port it listens on as its first line.

#include "host/Error.h"
#include "PrintSimServer.h"

#include <cstdio>
#include <malloc.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

using namespace tessaly;

// Turns the command line into one options record, starts a print server with it and then runs the
// event loop, so the server is driven by events for the rest of the run. The steps depend on their
// order: allocator and platform settings come before the application object, the options are
// complete before the server is built, and the port is printed only once the server has started.
// Standard output carries that port number alone, apart from help text; warnings and job messages
// go to standard error. A bad port or density ends the run with 2, a server that cannot start with
// 1.
int main(int argc, char* argv[])
{
    // Every job is a fresh half-megabyte message copied several times; served from the heap
    // instead of new mappings each time, a job costs a fraction of the page faults.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    // Free memory at the top of the heap goes back to the system only beyond 256 MB. The pages one
    // job has touched thus stay mapped for the next, which would otherwise fault them in again.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // A GUI application object for the PDF renderer; it shows no window, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it. A
    // value the caller has set is kept.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-print-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in print service on loopback, speaking the signed WebSocket protocol."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Port to listen on (0: any free port)."), QStringLiteral("PORT"),
        QStringLiteral("8182"));
    const QCommandLineOption printer(
        QStringLiteral("printer"), QStringLiteral("A virtual printer (repeatable)."), QStringLiteral("NAME"));
    const QCommandLineOption density(QStringLiteral("density"),
        QStringLiteral("A printer's resolution as it reports it, in dpi (repeatable; default: none)."),
        QStringLiteral("NAME=DPI"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Folder for the jobs taken."),
        QStringLiteral("DIR"), QDir(QDir::tempPath()).filePath(QStringLiteral("tessaly-print-sim")));
    const QCommandLineOption render(
        QStringLiteral("render"), QStringLiteral("Also render each job to PNG at its density."));
    const QCommandLineOption fail(QStringLiteral("fail"),
        QStringLiteral("A printer whose jobs fail with TEXT (repeatable)."), QStringLiteral("NAME=TEXT"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Wait before answering each job."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption closeDuringJob(
        QStringLiteral("close-during-job"), QStringLiteral("Hang up instead of answering a job."));
    const QCommandLineOption hang(QStringLiteral("hang"),
        QStringLiteral("A printer whose jobs are never answered; the connection stays up (repeatable)."),
        QStringLiteral("NAME"));
    const QCommandLineOption drop(QStringLiteral("drop"),
        QStringLiteral("A printer whose jobs make the service hang up the connection (repeatable)."),
        QStringLiteral("NAME"));
    const QCommandLineOption badFrame(
        QStringLiteral("bad-frame"), QStringLiteral("Answer a job with a frame that is not the protocol's."));
    const QCommandLineOption neverAnswer(
        QStringLiteral("never-answer"), QStringLiteral("Accept connections but answer nothing."));
    const QCommandLineOption neverAnswerPrint(
        QStringLiteral("never-answer-print"), QStringLiteral("Answer everything but jobs."));
    const QCommandLineOption trust(QStringLiteral("trust"),
        QStringLiteral("A certificate (PEM file) to trust, read at each connection (repeatable). "
                       "Any other certificate is blocked."),
        QStringLiteral("FILE"));
    const QCommandLineOption trustAny(
        QStringLiteral("trust-any"), QStringLiteral("Trust every certificate (for the demo)."));
    const QCommandLineOption prompt(QStringLiteral("certificate-prompt"),
        QStringLiteral("Answer the certificate this late, as while a prompt is open."), QStringLiteral("MS"),
        QStringLiteral("0"));
    // The default of 300000 ms is five minutes.
    const QCommandLineOption idleClose(QStringLiteral("idle-close"),
        QStringLiteral("Close a connection after this long without traffic."), QStringLiteral("MS"),
        QStringLiteral("300000"));
    const QCommandLineOption callDelay(QStringLiteral("call-delay"),
        QStringLiteral("Answer every call this much later."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption overtake(QStringLiteral("overtake"),
        QStringLiteral("With --call-delay: every other call three times as late, so replies overtake."));
    // An option must be in this list to be recognised: value() and isSet() below find nothing for
    // one that is only declared above.
    parser.addOptions({port, printer, density, output, render, fail, delay, closeDuringJob, hang, drop, badFrame, neverAnswer,
        neverAnswerPrint, trust, trustAny, prompt, idleClose, callDelay, overtake});
    // Ends the process itself on --help, an unknown option or a missing value, so the code below
    // sees only options that parsed.
    parser.process(app);

    sim::PrintSimOptions options;
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // Text and negative numbers fail in toUInt(); 65536 parses and is caught by the range check.
    // Without that check the cast to quint16 would wrap it to 0, which asks for any free port.
    if (!ok || portNumber > 65535) {
        std::fprintf(stderr, "tessaly-print-sim: --port needs a number from 0 to 65535\n");
        return 2;
    }
    options.port = quint16(portNumber);
    options.printers = parser.values(printer);
    for (const QString& entry : parser.values(fail)) {
        // The first equals sign splits the entry, so the text may hold more of them:
        // "Desk=Error=5" fails printer "Desk" with "Error=5". A name alone gets the stock text.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? entry : entry.left(equals);
        options.failingPrinters.insert(
            name, equals < 0 ? QStringLiteral("Printer is offline") : entry.mid(equals + 1));
        // Naming a printer here is enough to create it; one already given with --printer is not
        // listed twice.
        if (!options.printers.contains(name))
            options.printers.append(name);
    }
    for (const QString& entry : parser.values(density)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const int dpi = equals < 0 ? 0 : entry.mid(equals + 1).toInt(&ok);
        // "Desk=203" passes; "Desk", "Desk=" and "Desk=0" are refused. So is "A=B=203", since
        // everything after the first equals sign must be a number. The missing sign is tested by
        // itself because ok then still holds the result of an earlier conversion.
        if (equals < 0 || !ok || dpi <= 0) {
            std::fprintf(stderr, "tessaly-print-sim: --density needs NAME=DPI with a positive DPI\n");
            return 2;
        }
        const QString name = entry.left(equals);
        options.printerDensities.insert(name, Json(dpi));
        if (!options.printers.contains(name))
            options.printers.append(name);
    }
    options.hangingPrinters = parser.values(hang);
    options.droppingPrinters = parser.values(drop);
    // A name given to both --hang and --drop is added once: the second pass finds it already in
    // the list.
    for (const QString& name : options.hangingPrinters + options.droppingPrinters) {
        if (!options.printers.contains(name))
            options.printers.append(name);
    }
    // Has to follow the loops above, which may have added printers. With --fail Desk alone the
    // list is just "Desk"; the two default names appear only if no option named a printer.
    if (options.printers.isEmpty())
        options.printers = {QStringLiteral("Sim-Label-1"), QStringLiteral("Sim-Label-2")};
    options.outputDir = parser.value(output);
    options.render = parser.isSet(render);
    // Text that is not a number becomes 0, which is also this option's default.
    options.jobDelayMs = parser.value(delay).toInt();
    options.closeDuringJob = parser.isSet(closeDuringJob);
    // The frame is well-formed JSON, so a client gets past parsing and has to reject it by its
    // content.
    if (parser.isSet(badFrame))
        options.badFrameOnPrint = QStringLiteral("{\"hello\":\"not the protocol\"}");
    options.trustedCertificateFiles = parser.values(trust);
    options.trustAnyCertificate = parser.isSet(trustAny);
    options.certificatePromptMs = parser.value(prompt).toInt();
    options.idleCloseMs = parser.value(idleClose).toInt();
    options.callDelayMs = parser.value(callDelay).toInt();
    options.overtake = parser.isSet(overtake);
    // Only a warning: the server still starts.
    if (options.trustedCertificateFiles.isEmpty() && !options.trustAnyCertificate)
        std::fprintf(
            stderr, "tessaly-print-sim: no --trust FILE or --trust-any: every certificate is blocked\n");
    options.neverAnswer = parser.isSet(neverAnswer);
    options.neverAnswerPrint = parser.isSet(neverAnswerPrint);

    // Declared after the application object, and therefore destroyed before it.
    sim::PrintSimServer server(options);
    try {
        server.start();
    } catch (const Error& e) {
        std::fprintf(stderr, "tessaly-print-sim: %s\n", e.what());
        return 1;
    }
    // Asks the server, not the options: with --port 0 the number is not known until start() has
    // returned.
    std::printf("%u\n", unsigned(server.port()));
    // Into a pipe, standard output is buffered in blocks. Without the flush, a program waiting for
    // the port would wait as long as the event loop runs.
    std::fflush(stdout);
    std::fprintf(stderr, "tessaly-print-sim: listening on %s, printers: %s, jobs to %s\n",
        qPrintable(server.endpoint()), qPrintable(options.printers.join(QStringLiteral(", "))),
        qPrintable(options.outputDir));
    // Connected without a context object, these functions run directly in the thread that emits
    // the signal. They use only their arguments and standard error.
    QObject::connect(&server, &sim::PrintSimServer::jobTaken, [](const QString& name, const QString& path) {
        std::fprintf(
            stderr, "tessaly-print-sim: job for \"%s\" written to %s\n", qPrintable(name), qPrintable(path));
    });
    QObject::connect(&server, &sim::PrintSimServer::jobLeftUnanswered, [](const QString& name, const QString& how) {
        std::fprintf(stderr, "tessaly-print-sim: job for \"%s\" left unanswered (%s)\n", qPrintable(name),
            qPrintable(how));
    });
    QObject::connect(&server, &sim::PrintSimServer::clientLeft, [](int closeCode) {
        std::fprintf(stderr, "tessaly-print-sim: a client left with close code %d\n", closeCode);
    });
    // Blocks until the event loop is told to quit, which nothing in main does; the server lives in
    // this stack frame and stays alive as long.
    return QCoreApplication::exec();
}
