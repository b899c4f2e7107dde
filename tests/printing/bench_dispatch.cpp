// Dispatch timing: one 450 KB Base64 badge from dispatchPrint to the stand-in's reply, over
// loopback, with the stand-in as its own process; and the signing of that job alone.
// Usage: bench_dispatch [runs] [PDF bytes]

#include "host/HostCommands.h"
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
        {"--port", "0", "--printer", "Bench", "--output", dir.filePath(QStringLiteral("jobs"))});
    if (!sim.waitForReadyRead(15000)) {
        std::fprintf(stderr, "bench_dispatch: the stand-in did not start\n");
        return 1;
    }
    const QString endpoint = QStringLiteral("ws://127.0.0.1:%1").arg(sim.readLine().trimmed().toUInt());

    const int pdfBytes = argc > 2 ? std::max(4, atoi(argv[2])) : 337500; // 450,000 Base64 characters
    QByteArray pdf(pdfBytes, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(pdf.data()), pdf.size() / 4);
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

    std::vector<double> dispatchMs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const PrintResult result = test::await(dispatcher.dispatchPrint(badge, printer));
        dispatchMs.push_back(clock.nsecsElapsed() / 1e6);
        if (result.method != "qz") {
            std::fprintf(stderr, "bench_dispatch: the job was not taken\n");
            return 1;
        }
    }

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

    const Figures dispatch = figuresOf(dispatchMs);
    const Figures sign = figuresOf(signMs);
    std::printf("badge: %lld Base64 characters, %d runs\n", qint64(badge.size()), runs);
    std::printf(
        "dispatchPrint to reply: median %.2f ms, p90 %.2f ms, min %.2f ms (target: median <= 15 ms)\n",
        dispatch.median, dispatch.p90, dispatch.min);
    std::printf("signing (text to sign, key, SHA-256, RSA-SHA512): median %.2f ms, p90 %.2f ms, min %.2f ms "
                "(target: <= 3 ms)\n",
        sign.median, sign.p90, sign.min);

    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
