// Dispatch timing: one 450 KB Base64 badge from the call of dispatchPrint to its frame written
// to the socket, and to the stand-in's reply, over loopback, with the stand-in as its own
// process; for a fixed label and for continuous stock (whose page length is read from the PDF);
// and the signing of that job alone.
// Usage: bench_dispatch [runs] [PDF bytes]

#include "host/HostCommands.h"
#include "printing/PdfPageSize.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzMessages.h"
#include "PrintingFixture.h"
#include "support/Await.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>

using namespace tessaly;

namespace {

struct Figures {
    double median, p90, min;
};

Figures figuresOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.front()};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 50;
    QTemporaryDir dir;

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessaly-print-sim")),
        {"--port", "0", "--printer", "Bench", "--output", dir.filePath(QStringLiteral("jobs")), "--trust",
            test::TestCredentials::shared().certificateFile()});
    if (!sim.waitForReadyRead(15000)) {
        std::fprintf(stderr, "bench_dispatch: the stand-in did not start\n");
        return 1;
    }
    const QString endpoint = QStringLiteral("ws://127.0.0.1:%1").arg(sim.readLine().trimmed().toUInt());

    const int pdfBytes = argc > 2 ? std::max(1000, atoi(argv[2])) : 337500; // 450,000 Base64 characters
    // A real one-page PDF (the stand-in refuses anything else), padded with incompressible bytes.
    const QByteArray shell = test::makePdf(62, 117);
    const QByteArray pdf = test::makePdf(62, 117, 0, int(pdfBytes - shell.size()));
    const QString badge = QString::fromLatin1(pdf.toBase64());

    QzTrayClient client(test::clientOptions({endpoint}));
    HostCommands commands(QStringLiteral("true"));
    PrintDispatcher dispatcher(client, commands);
    Json printer = Json::object();
    printer["printerNames"] = Json::array({"Bench"});
    printer["labelWidth"] = 62;
    printer["labelHeight"] = 100;

    for (int i = 0; i < 3; ++i) // connect and warm up
        test::await(dispatcher.dispatchPrint(badge, printer));
    auto* socket = client.findChild<QTcpSocket*>();
    if (!socket) {
        std::fprintf(stderr, "bench_dispatch: not connected\n");
        return 1;
    }
    // The frame is written when the last of its bytes has gone to the socket, which is before
    // the reply can come.
    QElapsedTimer clock;
    qint64 lastWrite = 0;
    QObject::connect(socket, &QTcpSocket::bytesWritten, [&] { lastWrite = clock.nsecsElapsed(); });

    auto timeDispatches
        = [&](const Json& settings, std::vector<double>& toFrame, std::vector<double>& toReply) {
              for (int i = 0; i < runs; ++i) {
                  clock.start();
                  lastWrite = 0;
                  const PrintResult result = test::await(dispatcher.dispatchPrint(badge, settings));
                  toReply.push_back(clock.nsecsElapsed() / 1e6);
                  toFrame.push_back(lastWrite / 1e6);
                  if (result.method != "qz") {
                      std::fprintf(stderr, "bench_dispatch: the job was not taken\n");
                      return false;
                  }
              }
              return true;
          };
    std::vector<double> frameMs, dispatchMs, continuousFrameMs, continuousMs;
    Json continuous = printer;
    continuous["labelHeight"] = nullptr;
    if (!timeDispatches(printer, frameMs, dispatchMs)
        || !timeDispatches(continuous, continuousFrameMs, continuousMs))
        return 1;

    Json params = Json::object();
    params["printer"] = Json {{"name", "Bench"}};
    params["options"] = qz::printOptions(PrintDispatcher::buildPrintOptions(printer));
    params["data"] = PrintDispatcher::buildPrintData(badge);
    // As the client signs: the params text is serialised once for the message anyway; signing
    // adds the text to sign, reading the key, SHA-256 and the RSA operation.
    const std::string paramsText = dumpCompact(params);
    std::vector<double> signMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const qz::TextToSignParts parts = qz::textToSignParts("print", &paramsText, qz::nowMillis());
        QFile keyFile(test::TestCredentials::shared().keyFile());
        keyFile.open(QIODevice::ReadOnly);
        qz::signText({parts.head, *parts.params, parts.tail}, keyFile.readAll());
        signMs.push_back(clock.nsecsElapsed() / 1e6);
    }

    std::vector<double> pageMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer pageClock;
        pageClock.start();
        if (!firstPageSizeMmOfBase64(badge.toLatin1()))
            return 1;
        pageMs.push_back(pageClock.nsecsElapsed() / 1e6);
    }

    const Figures sign = figuresOf(signMs);
    std::printf("badge: %lld Base64 characters, %d runs\n", qint64(badge.size()), runs);
    const auto report = [](const char* what, const std::vector<double>& samples, const char* target) {
        const Figures figures = figuresOf(samples);
        std::printf("%s: median %.2f ms, p90 %.2f ms, min %.2f ms%s\n", what, figures.median, figures.p90,
            figures.min, target);
    };
    report("fixed label, call to frame written", frameMs, " (guard: median <= 5 ms)");
    report("fixed label, call to reply", dispatchMs, "");
    report("continuous label, call to frame written", continuousFrameMs, " (guard: median <= 5 ms)");
    report("continuous label, call to reply", continuousMs, "");
    report("page size of the Base64 PDF (decoding, reading the page tree)", pageMs, "");
    std::printf("signing (text to sign, key, SHA-256, RSA-SHA512): median %.2f ms, p90 %.2f ms, min %.2f ms "
                "(target: <= 3 ms)\n",
        sign.median, sign.p90, sign.min);

    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
