// The two command-line tools together: the stand-in service as its own process, and
// tessaly-print dispatching a PDF through it with a configuration of its own.

#include "host/Json.h"
#include "support/OpenerScript.h"
#include "TestPdf.h"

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
#include <cstdio>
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
    QByteArray m_simLog; // the stand-in's standard error so far
    quint16 m_port = 0;
    OpenerScript m_opener;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs tessaly-print with a home of its own (by default the test's); returns {exit status, stdout}.
    std::pair<int, QByteArray> print(
        const QStringList& arguments, QByteArray* errors = nullptr, const QString& home = {})
    {
        const QString homeDir = home.isEmpty() ? path(QStringLiteral("home")) : home;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), homeDir);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(homeDir).filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(homeDir).filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        process.setProcessEnvironment(environment);
        process.start(tool("tessaly-print"), arguments);
        process.waitForFinished(60000);
        if (errors)
            *errors = process.readAllStandardError();
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    // Waits until the stand-in has said nothing for a moment (its lines arrive with a delay).
    void settleSimLog()
    {
        qsizetype size = -1;
        while (size != m_simLog.size()) {
            size = m_simLog.size();
            QTest::qWait(200);
        }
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
        connect(&m_sim, &QProcess::readyReadStandardError, this, [this] {
            const QByteArray text = m_sim.readAllStandardError();
            m_simLog += text;
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        });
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
        // The same turned by /Rotate 90, as the application makes a rotated badge, filled to
        // the edges.
        writeFile(path(QStringLiteral("turned.pdf")), test::makePdf(62, 100, 90, 0, true));
        writeFile(path(QStringLiteral("turned-long.pdf")), test::makePdf(62, 99, 90, 0, true));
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
        // Left with a normal closure, not an aborted connection.
        QTRY_VERIFY(m_simLog.contains("a client left with close code 1000"));
        QVERIFY(!m_simLog.contains("a client left with close code 1006"));
    }

    // A rotated badge is sent as a viewer shows it (its /Rotate read from the file): it comes
    // out on a landscape label, fills it and is turned as the viewer turns it.
    void rotatedLabelsPrintAsShown_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("height");
        QTest::newRow("fixed 62 x 100") << "turned.pdf" << QByteArray("100");
        QTest::newRow("continuous 62") << "turned-long.pdf" << QByteArray("null");
    }
    void rotatedLabelsPrintAsShown()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, height);
        writeFile(path(QStringLiteral("rotated.json")),
            "{\"printerNames\":[\"Desk 1\"],\"labelWidth\":62,\"labelHeight\":" + height + ",\"rotate\":true}");
        const QStringList before = jobFiles();
        QByteArray errors;
        const auto [status, output] = print({path(file), "--settings", path(QStringLiteral("rotated.json"))}, &errors);
        QVERIFY2(status == 0, errors.constData());
        QStringList added = jobFiles();
        for (const QString& old : before)
            added.removeOne(old);
        QCOMPARE(added.size(), 1);
        const QImage png(QDir(path(QStringLiteral("jobs"))).filePath(QString(added.first()).replace(".pdf", ".png")));
        // 62 mm high at 600 dpi, as long as the label (100 or 99 mm).
        QVERIFY2(qAbs(png.height() - 1465) <= 8 && png.width() > png.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(png.width()).arg(png.height())));
        const QSizeF span = test::inkSpan(png);
        QVERIFY2(span.width() >= 0.9 && span.height() >= 0.9,
            qPrintable(QStringLiteral("%1 x %2").arg(span.width()).arg(span.height())));
        const QImage viewer = test::viewerImage(readAll(path(file)), png.size());
        QVERIFY2(!viewer.isNull(), "pdftoppm could not render the page");
        const double difference = test::lookDifference(png, viewer);
        QVERIFY2(difference < 0.03, qPrintable(QString::number(difference)));
    }

    // Files that are no badge are refused before anything is sent.
    void refusesWhatIsNoBadge_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("noise") << "noise.pdf" << QByteArray("not a PDF (it does not begin with %PDF-)");
        QTest::newRow("empty") << "empty.pdf" << QByteArray("empty, not a PDF");
        QTest::newRow("60 MB") << "large.pdf" << QByteArray("larger than 50 MB (60.0 MB)");
        QTest::newRow("a 5 m page") << "five-metres.pdf"
                                    << QByteArray("the page is 5080 mm long; a label may be at most 1000 mm long");
    }
    void refusesWhatIsNoBadge()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, reason);
        writeFile(path(QStringLiteral("noise.pdf")), QByteArray("GIF89a and then some noise\n"));
        writeFile(path(QStringLiteral("empty.pdf")), QByteArray());
        {
            QFile large(path(QStringLiteral("large.pdf")));
            QVERIFY(large.open(QIODevice::WriteOnly));
            large.write("%PDF-1.4\n");
            QVERIFY(large.resize(60 * 1024 * 1024)); // sparse: costs no disk
        }
        writeFile(path(QStringLiteral("five-metres.pdf")), test::makePdf(62, 5080));
        writeFile(path(QStringLiteral("one.json")), "{\"printerNames\":[\"Desk 1\"],\"labelWidth\":62}");

        const QStringList before = jobFiles();
        const qsizetype opened = m_opener.opened().size();
        settleSimLog();
        const qsizetype simLog = m_simLog.size();
        QByteArray errors;
        // A good file first: nothing is sent when any of them is refused.
        const auto [status, output] = print(
            {path(QStringLiteral("label.pdf")), path(file), "--settings", path(QStringLiteral("one.json"))}, &errors);
        QCOMPARE(status, 1);
        QVERIFY(output.isEmpty());
        QCOMPARE(errors, "tessaly-print: " + QFile::encodeName(path(file)) + ": " + reason + "\n");
        QCOMPARE(jobFiles(), before);
        QCOMPARE(m_opener.opened().size(), opened);
        settleSimLog();
        QCOMPARE(m_simLog.size(), simLog); // no connection came and went
    }

    // An untrusted certificate stops the run at the first refusal: one message, nothing sent.
    void untrustedCertificateStopsAtOnce()
    {
        QTemporaryDir home;
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QTemporaryDir jobs;
        sim.start(tool("tessaly-print-sim"),
            {"--port", "0", "--printer", "Desk 1", "--output", jobs.path(), "--trust",
                path(QStringLiteral("nothing-trusted.pem"))});
        QVERIFY(sim.waitForReadyRead(15000));
        const QByteArray port = sim.readLine().trimmed();
        Json config = Json::object();
        config["qzEndpoints"] = Json::array({"ws://127.0.0.1:" + port.toStdString()});
        config["opener"] = toStd(m_opener.program());
        writeFile(home.filePath(QStringLiteral(".config/com.quillmoor.tessaly/config.json")),
            QByteArray::fromStdString(dumpCompact(config)));
        writeFile(path(QStringLiteral("one.json")), "{\"printerNames\":[\"Desk 1\"],\"labelWidth\":62}");

        const qsizetype opened = m_opener.opened().size();
        QByteArray errors;
        const QString label = path(QStringLiteral("label.pdf"));
        const auto [status, output]
            = print({label, label, label, "--settings", path(QStringLiteral("one.json"))}, &errors, home.path());
        sim.kill();
        sim.waitForFinished(5000);
        QCOMPARE(status, 3);
        QVERIFY(output.isEmpty());
        QCOMPARE(errors.count("does not trust"), 1);
        QVERIFY(errors.contains("blocked list"));
        QVERIFY(errors.contains("qz-certificate.pem"));
        QVERIFY(QDir(jobs.path()).isEmpty());
        QCOMPARE(m_opener.opened().size(), opened);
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
