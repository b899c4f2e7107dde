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

private Q_SLOTS:
    void initTestCase()
    {
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(tool("tessaly-print-sim"),
            {"--port", "0", "--printer", "Desk 1", "--printer", "Desk 2", "--output",
                path(QStringLiteral("jobs")), "--render"});
        QVERIFY(m_sim.waitForReadyRead(15000));
        m_port = quint16(m_sim.readLine().trimmed().toUInt());
        QVERIFY(m_port > 0);

        QDir().mkpath(path(QStringLiteral("tmp")));
        Json config = Json::object();
        config["qzEndpoints"] = Json::array({toStd(QStringLiteral("ws://127.0.0.1:%1").arg(m_port))});
        config["opener"] = toStd(m_opener.program());
        writeFile(QDir(configDir()).filePath(QStringLiteral("config.json")),
            QByteArray::fromStdString(dumpCompact(config)));

        // A 62 x 100 mm label.
        QPdfWriter writer(path(QStringLiteral("label.pdf")));
        writer.setPageSize(QPageSize(QSizeF(62, 100), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width() / 2, writer.height() / 2), Qt::black);
        painter.end();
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

    void withoutPrintersOpensTheViewer()
    {
        writeFile(path(QStringLiteral("none.json")), "{\"printerNames\":[]}");
        const auto [status, output]
            = print({path(QStringLiteral("label.pdf")), "--settings", path(QStringLiteral("none.json"))});
        QCOMPARE(status, 0);
        QCOMPARE(output, QByteArray("{\"method\":\"dialog\"}\n"));
        QTRY_COMPARE(m_opener.opened().size(), 1);
        QVERIFY(m_opener.opened().first().contains(QStringLiteral("/tmp/tessaly-badge-")));
    }

    void missingFileIsAnError()
    {
        QByteArray errors;
        const auto [status, output] = print({path(QStringLiteral("missing.pdf"))}, &errors);
        QCOMPARE(status, 1);
        QVERIFY(output.isEmpty());
        QVERIFY(errors.contains("missing.pdf"));
    }
};

QTEST_MAIN(TstPrintTools)
#include "tst_printtools.moc"
