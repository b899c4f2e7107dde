#include "FuzzTargets.h"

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
            QDirIterator files(QStringLiteral(TESSALY_FUZZ_DIR "/%1/%2").arg(folder, name), QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                QTest::newRow(qPrintable(QStringLiteral("%1/%2/%3").arg(folder, name, files.fileName())))
                    << int(&target - targets().data()) << path;
            }
        }
    }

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
};

QTEST_GUILESS_MAIN(TstFuzzRegressions)
#include "tst_fuzz_regressions.moc"
