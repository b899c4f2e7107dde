// The log handler: QT_LOGGING_RULES decides what is written (ctest sets
// "tessaly.check.debug=true"), and secrets never reach the output.

#include "host/Log.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {
// The rule that ctest sets names tessaly.check alone, so the same qCDebug call is written for one
// category and dropped for the other.
Q_LOGGING_CATEGORY(lcCheck, "tessaly.check")
Q_LOGGING_CATEGORY(lcOther, "tessaly.other")

// What `write` sends to standard error.
template <typename Write>
QString stderrOf(Write write)
{
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("(no temporary file)");
    // Flushed before the switch, so that text still buffered from earlier goes to the real
    // standard error and not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    write();
    // Must come before descriptor 2 is put back: what is still buffered would otherwise miss the
    // file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // A second open starts at position 0. The descriptor in `file` shares its offset with the
    // redirected one, which the writes have moved to the end.
    QFile read(file.fileName());
    read.open(QIODevice::ReadOnly);
    return QString::fromUtf8(read.readAll());
}
} // namespace

class TestLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here skips the tests and gives a hint at the cause, since without the rule the
        // expected debug lines would be missing.
        QVERIFY2(qgetenv("QT_LOGGING_RULES").contains("tessaly.check.debug=true"), "run through ctest");
        tessaly::log::install();
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Debug and info are off but where the rules switch them on; warnings stay on.
    void rulesDecideWhatIsWritten()
    {
        const QString written = stderrOf([] {
            qCDebug(lcCheck) << "debug switched on";
            qCInfo(lcCheck) << "info not switched on";
            qCDebug(lcOther) << "debug of another category";
            qCWarning(lcOther) << "a warning";
            qDebug() << "debug without a category";
        });
        QCOMPARE(written, QStringLiteral("tessaly.check: debug switched on\ntessaly.other: a warning\n"));
    }

    void secretsAreNeverWritten_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("authorization header") << "Authorization: Bearer eyJhbGciOi.x-y_z"
                                              << "Authorization: Bearer ***";
        // A value is masked up to its closing quote, blank included (p w), while the space after a
        // colon stays.
        QTest::newRow("json") << "{\"accessToken\":\"a1\",\"refresh_token\": \"r2\",\"password\":\"p w\"}"
                              << "{\"accessToken\":\"***\",\"refresh_token\": \"***\",\"password\":\"***\"}";
        QTest::newRow("query") << "POST /token?refresh_token=r2&appId=4711"
                               << "POST /token?refresh_token=***&appId=4711";
        QTest::newRow("nothing secret") << "Session expired: token not renewed"
                                        << "Session expired: token not renewed";
    }
    void secretsAreNeverWritten()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(tessaly::log::withoutSecrets(message), expected);
        // noquote matters: QDebug would put quotes round the QString and escape those in the JSON
        // row, and the comparison would fail.
        const QString written = stderrOf([&] { qCDebug(lcCheck).noquote() << message; });
        QCOMPARE(written, QStringLiteral("tessaly.check: ") + expected + QLatin1Char('\n'));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
