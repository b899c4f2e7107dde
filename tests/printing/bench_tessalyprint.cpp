// tessaly-print memory benchmark, run by hand (not a test): bench_tessalyprint [MB] [--viewer]
// Prints one PDF of about MB megabytes (50) with tessaly-print through the stand-in print
// service (its own process, on loopback) and reports tessaly-print's peak resident memory,
// also as a multiple of the file's size. With --viewer no printer is set, so the badge takes
// the way to the PDF viewer (the opener is `true`).

#include "host/Json.h"
#include "TestPdf.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <sys/resource.h>

using namespace tessaly;

namespace {

QString tool(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A one-page 62 x 100 mm PDF padded with `padBytes` random bytes in an unused stream, written
// a piece at a time: a child process's peak counts this process's peak until it starts its own
// program, so this process never holds the file.
qint64 writeLargePdf(const QString& path, qint64 padBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray page = test::makePdf(62, 100);
    // The small PDF's objects, then the padding as one more, then a new cross-reference table.
    const qsizetype xrefAt = page.lastIndexOf("xref\n");
    QByteArray body = page.left(xrefAt);
    QList<qint64> offsets;
    for (qsizetype at = body.indexOf(" 0 obj\n"); at >= 0; at = body.indexOf(" 0 obj\n", at + 1))
        offsets.append(body.lastIndexOf('\n', at) + 1);
    qint64 written = file.write(body);
    offsets.append(written);
    written += file.write(
        QByteArray::number(offsets.size()) + " 0 obj\n<< /Length " + QByteArray::number(padBytes) + " >>\nstream\n");
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 left = padBytes; left > 0; left -= chunk.size()) {
        for (char& byte : chunk)
            byte = char(QRandomGenerator::global()->generate() & 0xff);
        written += file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    }
    written += file.write("\nendstream\nendobj\n");
    QByteArray tail = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : std::as_const(offsets))
        tail += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    tail += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(written) + "\n%%EOF\n";
    written += file.write(tail);
    return file.flush() ? written : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::clamp(atoi(argv[1]), 1, 50) : 50;
    const bool viewer = QCoreApplication::arguments().contains(QStringLiteral("--viewer"));
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString configDir = QDir(home).filePath(QStringLiteral(".config/com.quillmoor.tessaly"));

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(tool("tessaly-print-sim"),
        {"--port", "0", "--printer", "Bench", "--output", dir.filePath(QStringLiteral("jobs")), "--trust",
            QDir(configDir).filePath(QStringLiteral("qz-certificate.pem"))});
    if (!sim.waitForReadyRead(15000)) {
        std::fprintf(stderr, "bench_tessalyprint: the stand-in did not start\n");
        return 1;
    }
    const quint16 port = quint16(sim.readLine().trimmed().toUInt());

    Json config = Json::object();
    config["qzEndpoints"] = Json::array({toStd(QStringLiteral("ws://127.0.0.1:%1").arg(port))});
    config["opener"] = "true";
    const QString pdfPath = dir.filePath(QStringLiteral("large.pdf"));
    const QString settingsPath = dir.filePath(QStringLiteral("settings.json"));
    // Just under the limit of 50 MB for the largest file: the rest of the PDF is a few hundred bytes.
    const qint64 fileBytes = std::min<qint64>(qint64(megabytes) * 1024 * 1024, 50LL * 1024 * 1024) - 1024;
    const qint64 pdfBytes = writeLargePdf(pdfPath, fileBytes);
    if (!writeFile(QDir(configDir).filePath(QStringLiteral("config.json")), QByteArray::fromStdString(dumpCompact(config)))
        || pdfBytes <= 0
        || !writeFile(settingsPath,
            QByteArray("{\"printerNames\":") + (viewer ? "[]" : "[\"Bench\"]")
                + ",\"printerStrategy\":\"round-robin\",\"labelWidth\":62,\"labelHeight\":100,\"copies\":1}")) {
        std::fprintf(stderr, "bench_tessalyprint: cannot write the files\n");
        return 1;
    }

    QProcess print;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("TMPDIR"), dir.path()); // where a badge for the viewer goes
    print.setProcessEnvironment(environment);
    print.setProcessChannelMode(QProcess::ForwardedChannels);
    print.start(tool("tessaly-print"), {pdfPath, "--settings", settingsPath});
    print.waitForFinished(300000);
    // The stand-in still runs: the only child waited for so far is tessaly-print.
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    sim.kill();
    sim.waitForFinished(5000);
    // 3: no printer, the badge went to the viewer.
    if (print.exitStatus() != QProcess::NormalExit || print.exitCode() != (viewer ? 3 : 0)) {
        std::fprintf(stderr, "bench_tessalyprint: tessaly-print failed (status %d)\n", print.exitCode());
        return 1;
    }
    if (!viewer && QFileInfo(dir.filePath(QStringLiteral("jobs/Bench-job0001.pdf"))).size() != pdfBytes) {
        std::fprintf(stderr, "bench_tessalyprint: the stand-in did not get the whole file\n");
        return 1;
    }
    const double fileMb = double(pdfBytes) / (1024 * 1024);
    const double peakMb = double(usage.ru_maxrss) / 1024;
    std::printf("file %.1f MB%s; tessaly-print peak resident memory %.0f MB\n", fileMb,
        viewer ? ", to the viewer" : "", peakMb);
    std::printf("tessaly-print peak memory: %.1f × file size\n", peakMb / fileMb);
    return 0;
}
