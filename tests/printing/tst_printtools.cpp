// The two command-line tools together: the stand-in service as its own process, and
// tessaly-print dispatching a PDF through it with a configuration of its own.

#include "host/Json.h"
#include "support/OpenerScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace tessaly;

namespace {

QString tool(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class TstPrintTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    quint16 m_port = 0;
    OpenerScript m_opener;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs tessaly-print with a home of its own; returns {exit status, stdout}.
    std::pair<int, QByteArray> print(const QStringList& arguments, QByteArray* errors = nullptr)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        process.setProcessEnvironment(environment);
        process.start(tool("tessaly-print"), arguments);
        process.waitForFinished(60000);
        if (errors)
            *errors = process.readAllStandardError();
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    QString configDir() const { return path(QStringLiteral("home/.config/com.quillmoor.tessaly")); }

    // A label of `sizeMm` whose top left quarter is black.
    static void writeLabel(const QString& file, QSizeF sizeMm)
    {
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(sizeMm, QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::black);
        painter.end();
    }

    QStringList jobFiles() const
    {
        return QDir(path(QStringLiteral("jobs")))
            .entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(tool("tessaly-print-sim"),
            {"--port", "0", "--printer", "Desk 1", "--printer", "Desk 2", "--fail", "Broken=Out of labels",
                "--output", path(QStringLiteral("jobs")), "--render", "--trust",
                QDir(configDir()).filePath(QStringLiteral("qz-certificate.pem"))});
        QVERIFY(m_sim.waitForReadyRead(15000));
        m_port = quint16(m_sim.readLine().trimmed().toUInt());
        QVERIFY(m_port > 0);

        QDir().mkpath(path(QStringLiteral("tmp")));
        Json config = Json::object();
        config["qzEndpoints"] = Json::array({toStd(QStringLiteral("ws://127.0.0.1:%1").arg(m_port))});
        config["opener"] = toStd(m_opener.program());
        writeFile(QDir(configDir()).filePath(QStringLiteral("config.json")),
            QByteArray::fromStdString(dumpCompact(config)));

        // A 62 x 100 mm label, and a badge for continuous stock made longer than 1.6 x 62 mm.
        writeLabel(path(QStringLiteral("label.pdf")), QSizeF(62, 100));
        writeLabel(path(QStringLiteral("long.pdf")), QSizeF(62, 117));
    }

    void cleanupTestCase()
    {
        m_sim.kill();
        m_sim.waitForFinished(5000);
    }

    void printsThroughTheStandIn()
    {
        writeFile(path(QStringLiteral("settings.json")),
            "{\"badgeSettings\":{\"templateId\":\"classic\",\"printer\":{\"printerNames\":[\"Desk 1\",\"Desk "
            "2\"],"
            "\"printerStrategy\":\"round-robin\",\"labelWidth\":62,\"labelHeight\":100,\"copies\":1}}}");
        QByteArray errors;
        const auto [status, output]
            = print({path(QStringLiteral("label.pdf")), "--settings", path(QStringLiteral("settings.json"))},
                &errors);
        QVERIFY2(status == 0, errors.constData());
        QCOMPARE(output, QByteArray("{\"method\":\"qz\",\"printerNames\":[\"Desk 1\"]}\n"));

        const QString job = path(QStringLiteral("jobs/Desk_1-job0001.pdf"));
        QCOMPARE(readAll(job), readAll(path(QStringLiteral("label.pdf"))));
        // Rendered at 600 dpi: 62 x 100 mm is 1465 x 2362 dots (the PDF writer rounds the page to
        // whole points, a few dots either way).
        const QImage png(path(QStringLiteral("jobs/Desk_1-job0001.png")));
        QVERIFY2(qAbs(png.width() - 1465) <= 8 && qAbs(png.height() - 2362) <= 8,
            qPrintable(QStringLiteral("%1 x %2").arg(png.width()).arg(png.height())));
        QCOMPARE(png.pixelColor(png.width() - 10, png.height() - 10), QColor(Qt::white));
        QVERIFY(png.pixelColor(10, 10).lightness() < 50);

        // The first start made the installation's certificate and key.
        const QString key = QDir(configDir()).filePath(QStringLiteral("qz-signing-key.pem"));
        struct stat keyStatus { };
        QCOMPARE(::stat(QFile::encodeName(key).constData(), &keyStatus), 0);
        QCOMPARE(keyStatus.st_mode & 0777, mode_t(0600));
        QVERIFY(readAll(QDir(configDir()).filePath(QStringLiteral("qz-certificate.pem")))
                    .startsWith("-----BEGIN CERTIFICATE-----"));
        QVERIFY(!errors.contains("PRIVATE KEY"));
    }

    void severalFilesInOrderTakeTurns()
    {
        writeFile(path(QStringLiteral("continuous.json")),
            "{\"printerNames\":[\"Desk 1\",\"Desk 2\"],\"printerStrategy\":\"round-robin\",\"labelWidth\":62,"
            "\"labelHeight\":null,\"copies\":1}");
        const QStringList before = jobFiles();
        QByteArray errors;
        const auto [status, output] = print(
            {path(QStringLiteral("long.pdf")), path(QStringLiteral("label.pdf")),
                path(QStringLiteral("long.pdf")), "--settings", path(QStringLiteral("continuous.json"))},
            &errors);
        QVERIFY2(status == 0, errors.constData());
        QCOMPARE(output,
            QByteArray("{\"method\":\"qz\",\"printerNames\":[\"Desk 1\"]}\n"
                       "{\"method\":\"qz\",\"printerNames\":[\"Desk 2\"]}\n"
                       "{\"method\":\"qz\",\"printerNames\":[\"Desk 1\"]}\n"));
        QStringList added = jobFiles();
        for (const QString& old : before)
            added.removeOne(old);
        QCOMPARE(added.size(), 3);
        // Continuous stock: the length of each file's own page, not the default paper.
        const QImage first(
            QDir(path(QStringLiteral("jobs"))).filePath(QString(added.first()).replace(".pdf", ".png")));
        QVERIFY2(qAbs(first.width() - 1465) <= 8 && qAbs(first.height() - 2764) <= 8,
            qPrintable(QStringLiteral("%1 x %2").arg(first.width()).arg(first.height())));
    }

    void exitStatusTellsWhyTheViewerOpened_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("no printer") << QByteArray("{\"printerNames\":[]}") << 3
                                    << QByteArray("no printer configured or reachable");
        QTest::newRow("blank names only") << QByteArray("{\"printerNames\":[\" \"]}") << 3
                                          << QByteArray("no printer configured or reachable");
        QTest::newRow("every printer refused")
            << QByteArray("{\"printerNames\":[\"Broken\"],\"labelWidth\":62}") << 4
            << QByteArray("every printer refused the job");
    }
    void exitStatusTellsWhyTheViewerOpened()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        writeFile(path(QStringLiteral("fallback.json")), settings);
        const qsizetype opened = m_opener.opened().size();
        QByteArray errors;
        const auto [exitStatus, output]
            = print({path(QStringLiteral("label.pdf")), "--settings", path(QStringLiteral("fallback.json"))},
                &errors);
        QCOMPARE(exitStatus, status);
        QVERIFY2(errors.contains(reason), errors.constData());
        QCOMPARE(output, QByteArray("{\"method\":\"dialog\"}\n"));
        QTRY_COMPARE(m_opener.opened().size(), opened + 1);
        QVERIFY(m_opener.opened().last().contains(QStringLiteral("/tmp/tessaly-badge-")));
    }

    void unreachableServiceIsNoPrinter()
    {
        // A configuration of its own whose only endpoint has nothing listening.
        QTemporaryDir home;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 closedPort = probe.serverPort();
        probe.close();
        Json config = Json::object();
        config["qzEndpoints"] = Json::array({toStd(QStringLiteral("ws://127.0.0.1:%1").arg(closedPort))});
        config["opener"] = toStd(m_opener.program());
        writeFile(home.filePath(QStringLiteral(".config/com.quillmoor.tessaly/config.json")),
            QByteArray::fromStdString(dumpCompact(config)));
        writeFile(path(QStringLiteral("one.json")), "{\"printerNames\":[\"Desk 1\"]}");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        process.setProcessEnvironment(environment);
        process.start(tool("tessaly-print"),
            {path(QStringLiteral("label.pdf")), "--settings", path(QStringLiteral("one.json"))});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 3);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("{\"method\":\"dialog\"}\n"));
    }

    void missingFileIsAnError()
    {
        QByteArray errors;
        const QStringList before = jobFiles();
        // Nothing is printed when any of the files cannot be read.
        const auto [status, output]
            = print({path(QStringLiteral("label.pdf")), path(QStringLiteral("missing.pdf"))}, &errors);
        QCOMPARE(status, 1);
        QVERIFY(output.isEmpty());
        QVERIFY(errors.contains("missing.pdf"));
        QCOMPARE(jobFiles(), before);
    }
};

QTEST_MAIN(TstPrintTools)
#include "tst_printtools.moc"
