/*
 * Checks a store of JSON objects, one per file name, against real files in a temporary folder.
 * Each test makes a folder and a service of its own, so no state passes between tests. The
 * service's operations answer with futures; set changes the content held in memory and save writes
 * it out, so a test waits for the save before it looks at the file. Results are checked from both
 * sides: the bytes and permissions on disk, and what the service reports.
 */
#include "host/SettingsFileService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaly;

class TestSettingsFileService : public QObject {
    Q_OBJECT

private:
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // The marker tells a file that cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private Q_SLOTS:
    void writesPrettyPrintedObjectAndReadsItBack()
    {
        QTemporaryDir dir;
        {
            // The first service is gone before the file is read, so the value that the second one
            // finds can come only from disk.
            SettingsFileService service(dir.path());
            service.set(QStringLiteral("language.json"), QStringLiteral("language"), "de").waitForFinished();
            service.save(QStringLiteral("language.json")).waitForFinished();
        }
        QCOMPARE(readFile(dir.filePath(QStringLiteral("language.json"))), QByteArray("{\n  \"language\": \"de\"\n}"));

        SettingsFileService reopened(dir.path());
        const auto value = reopened.get(QStringLiteral("language.json"), QStringLiteral("language")).result();
        QVERIFY(value.has_value());
        QVERIFY(*value == Json("de"));
        QVERIFY(!reopened.get(QStringLiteral("language.json"), QStringLiteral("other")).result().has_value());
    }

    void damagedFilesReadAsEmptyAndAreReplacedBySave_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("whitespace") << QByteArray(" \n");
        QTest::newRow("not json") << QByteArray("{\"badgeSettings\": ");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        // The length is given because the literal begins with a zero byte; without it the array
        // would end there and repeat the empty row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }

    void damagedFilesReadAsEmptyAndAreReplacedBySave()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("onboarding.json"));
        writeFile(file, content);

        SettingsFileService service(dir.path());
        // Damaged content counts as no keys and raises no error. The save then writes the new key
        // alone, with nothing of the old bytes left.
        QCOMPARE(service.length(QStringLiteral("onboarding.json")).result(), 0);
        service.set(QStringLiteral("onboarding.json"), QStringLiteral("k"), 1).waitForFinished();
        service.save(QStringLiteral("onboarding.json")).waitForFinished();
        QCOMPARE(readFile(file), QByteArray("{\n  \"k\": 1\n}"));
    }

    void filesAreReadableByTheOwnerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("save");
        QTest::newRow("created by a save") << false << true;
        // There is no save in this row, so loading alone has to take away the read rights of group
        // and others.
        QTest::newRow("existing, narrowed when loaded") << true << false;
        QTest::newRow("existing, replaced by a save") << true << true;
    }

    void filesAreReadableByTheOwnerOnly()
    {
        QFETCH(bool, existing);
        QFETCH(bool, save);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("badge-settings.json"));
        if (existing) {
            writeFile(file, "{\"k\": 1}");
            QVERIFY(QFile::setPermissions(file,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                    | QFileDevice::ReadOther));
        }
        SettingsFileService service(dir.path());
        // In the first row there is no file yet. Loading must then finish without an error, as
        // waitForFinished would rethrow it.
        service.load(QStringLiteral("badge-settings.json")).waitForFinished();
        if (save) {
            service.set(QStringLiteral("badge-settings.json"), QStringLiteral("k"), 2).waitForFinished();
            service.save(QStringLiteral("badge-settings.json")).waitForFinished();
        }
        // The mask keeps the owner, group and other digits and drops the user one: a 0600 file may
        // read as 0x6600, and 0x6600 & 0x7077 is 0x6000, which is ReadOwner | WriteOwner.
        QCOMPARE(QFile::permissions(file) & 0x7077,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner); // user bits aside
    }

    // The folders a save creates are the owner's alone (0700), like the files in them.
    void createdFoldersAreTheOwnersOnly()
    {
        QTemporaryDir dir;
        SettingsFileService service(dir.filePath(QStringLiteral("profile/data")));
        service.set(QStringLiteral("a.json"), QStringLiteral("k"), 1).waitForFinished();
        service.save(QStringLiteral("a.json")).waitForFinished();
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        for (const char* folder : {"profile", "profile/data"})
            QCOMPARE(QFile::permissions(dir.filePath(QLatin1String(folder))) & 0x7077, ownerOnly);
    }

    void keyOperationsKeepInsertionOrder()
    {
        QTemporaryDir dir;
        SettingsFileService service(dir.path());
        const QString f = QStringLiteral("s.json");
        // These futures are not waited for: the queries below rely on the service taking calls in
        // the order they were made.
        service.set(f, QStringLiteral("b"), 1);
        service.set(f, QStringLiteral("a"), Json::array({1, 2}));
        service.set(f, QStringLiteral("c"), nullptr);
        QCOMPARE(service.keys(f).result(), QStringList({"b", "a", "c"}));
        QCOMPARE(service.length(f).result(), 3);
        // A key stored with null exists all the same, and it counts in the length of 3.
        QVERIFY(service.has(f, QStringLiteral("c")).result());
        QVERIFY(service.values(f).result().at(1) == Json::array({1, 2}));
        QCOMPARE(service.entries(f).result().at(0).first, QStringLiteral("b"));
        QVERIFY(service.remove(f, QStringLiteral("b")).result());
        QVERIFY(!service.remove(f, QStringLiteral("b")).result());
        QVERIFY(service.isLoaded(f));

        // reload drops what was not saved; reset and clear empty the file's content
        service.save(f).waitForFinished();
        // Set after the save, so it is in memory only; the reload goes back to the saved a and c.
        service.set(f, QStringLiteral("unsaved"), true);
        service.reload(f).waitForFinished();
        QCOMPARE(service.keys(f).result(), QStringList({"a", "c"}));
        service.reset(f).waitForFinished();
        QCOMPARE(service.length(f).result(), 0);
    }

    void quickSuccessiveWritesLandInCallOrder()
    {
        QTemporaryDir dir;
        SettingsFileService service(dir.path());
        const QString f = QStringLiteral("badge-settings.json");
        QFuture<void> last;
        // The last value is 199, and only the last save is waited for. An earlier save overtaking
        // it would leave a smaller number in the file.
        for (int i = 0; i < 200; ++i) {
            service.set(f, QStringLiteral("value"), i);
            last = service.save(f);
        }
        last.waitForFinished();
        QCOMPARE(readFile(dir.filePath(f)), QByteArray("{\n  \"value\": 199\n}"));
    }

    void saveIntoUnwritablePlaceFailsWithMessage()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("blocker")), "x");
        // A directory where a file stands cannot be created.
        SettingsFileService service(dir.filePath(QStringLiteral("blocker/sub")));
        service.set(QStringLiteral("a.json"), QStringLiteral("k"), 1);
        QFuture<void> save = service.save(QStringLiteral("a.json"));
        // The failure is stored in the future and thrown at the wait, not by the save call.
        QVERIFY_THROWS_EXCEPTION(std::exception, save.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFileService)
#include "tst_settings_file_service.moc"
