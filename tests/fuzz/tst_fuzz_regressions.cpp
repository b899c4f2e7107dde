/*
 * Replays stored input files through the fuzz targets as ordinary test cases, and checks the JSON
 * parser's nesting limit. Each replay test has a data function that turns the files on disk into
 * rows of target index and path; the shared runner then fetches the current row, reads the file
 * and passes its bytes to that target. The seed corpus is checked first, and a failure there keeps
 * the other tests from running.
 */
#include "FuzzTargets.h"
#include "host/Json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace tessaly::fuzz;

// Each kept input runs through its target's body: a crash, a sanitizer report (in the sanitizer
// build) or an exception other than the program's own Error fails the case.
class TstFuzzRegressions : public QObject {
    Q_OBJECT

    static void addInputs(const QString& folder)
    {
        for (const Target& target : targets()) {
            const QString name = QString::fromLatin1(target.name.data(), qsizetype(target.name.size()));
            // Files directly in the target's folder only; subfolders are not searched.
            QDirIterator files(QStringLiteral(TESSALY_FUZZ_DIR "/%1/%2").arg(folder, name), QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                // The row stores the target's position as its distance from the first element, so
                // targets() has to return the same contiguous storage on each call.
                QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(folder, name, files.fileName())))
                    << int(&target - targets().data()) << path;
            }
        }
    }

    // QFETCH reads the running test's current row, so the calling slot's data function must define
    // both columns.
    static void run()
    {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        const QByteArray bytes = file.readAll();
        targets()[target].run(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Every target has its seed corpus.
        for (const Target& target : targets()) {
            const QString name = QString::fromLatin1(target.name.data(), qsizetype(target.name.size()));
            // A missing folder counts as empty too.
            QVERIFY2(!QDir(QStringLiteral(TESSALY_FUZZ_DIR "/corpus/") + name).isEmpty(), qPrintable(name));
        }
    }

    void regressions_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        addInputs(QStringLiteral("regressions"));
    }
    void regressions() { run(); }

    void corpus_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        addInputs(QStringLiteral("corpus"));
    }
    void corpus() { run(); }

    // Deep nesting is refused at parsing: printing or copying a deep value overflowed the stack.
    void jsonDepthLimit_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the limit") << tessaly::maxJsonDepth << true;
        QTest::newRow("one deeper") << tessaly::maxJsonDepth + 1 << false;
        QTest::newRow("far deeper") << 200000 << false;
    }
    void jsonDepthLimit()
    {
        QFETCH(int, depth);
        QFETCH(bool, accepted);
        const QByteArray text = QByteArray(depth, '[') + QByteArray(depth, ']');
        QCOMPARE(tessaly::parseJson(text).has_value(), accepted);
        // The object is itself one level, so depth 3 gives {"a":[[]]}, with two arrays inside.
        const QByteArray inObject = "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + '}';
        QCOMPARE(tessaly::parseJson(inObject).has_value(), accepted);
    }
};

QTEST_GUILESS_MAIN(TstFuzzRegressions)
#include "tst_fuzz_regressions.moc"
