// Writes to a full disk: what arrived from the platform is still shown, settings keep their good
// file, the window shows one warning that names the cause, and the warning goes when writes work
// again. The profile lies on a 2 MB file system made for the test (a tmpfs, which needs root);
// without one the test is skipped with the reason. A read-only place checks the cause's text.

#include "host/CredentialService.h"
#include "host/DatabaseService.h"
#include "host/DiskWriteReporter.h"
#include "host/Error.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/SettingsFiles.h"
#include "ui/events/EventsViewModel.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

using namespace tessaly;
using tessaly::test::await;

namespace {

const QString kNoSpaceEn = QStringLiteral(
    "Tessaly can't save to disk: no space left. Badges still print; the print history is kept until space returns.");
const QString kNoSpaceDe = QStringLiteral(
    "Tessaly kann nicht auf die Festplatte speichern: kein Speicherplatz mehr frei. Badges werden weiter "
    "gedruckt; der Druckverlauf wird aufbewahrt, bis wieder Platz ist.");

// Mounts a tmpfs of `options` on `dir`; the reason when it can't.
QString mountTmpfs(const QString& dir, const QString& options)
{
    if (::geteuid() != 0)
        return QStringLiteral("a small file system can only be mounted as root");
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", dir});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        return QStringLiteral("mounting a tmpfs was refused: %1")
            .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
    return {};
}

void unmount(const QString& dir)
{
    QProcess::execute(QStringLiteral("umount"), {dir});
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TstDiskFull : public QObject {
    Q_OBJECT

    test::PlatformSimProcess m_sim;
    QTemporaryDir m_mountPoint;
    QString m_notMounted; // why the small file system is missing; empty when it is there
    QString m_filler;

    // The profile, made once the file system is mounted.
    std::unique_ptr<SettingsFileService> m_files;
    std::unique_ptr<DatabaseService> m_database;
    CredentialService m_credentials {QStringLiteral("com.quillmoor.tessaly.test-diskfull")};
    std::unique_ptr<SettingsFiles> m_stored;
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<Translator> m_translator;
    std::unique_ptr<CacheDatabase> m_cache;
    HttpService m_http;
    std::unique_ptr<PlatformClient> m_platform;
    std::unique_ptr<AppShell> m_shell;
    DiskWriteReporter m_reporter;

    QString languageFile() const { return m_files->pathOf(SettingsFiles::kLanguageFile); }

    // Fills the file system to the last byte.
    void fill()
    {
        QFile filler(m_filler);
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        const QByteArray chunk(4096, 'x');
        while (filler.write(chunk) == chunk.size()) { }
    }

    std::unique_ptr<EventsViewModel> loadedEvents()
    {
        auto events = std::make_unique<EventsViewModel>();
        events->use({*m_platform, *m_cache, *m_store, *m_translator, *m_shell});
        await(events->loadFirstPage());
        return events;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_mountPoint.isValid());
        m_notMounted = mountTmpfs(m_mountPoint.path(), QStringLiteral("size=2m,mode=0700"));
        if (!m_notMounted.isEmpty())
            return;
        const QDir root(m_mountPoint.path());
        m_filler = root.filePath(QStringLiteral("filler"));
        m_files = std::make_unique<SettingsFileService>(root.filePath(QStringLiteral("data")));
        m_database = std::make_unique<DatabaseService>(root.filePath(QStringLiteral("config")));
        m_stored = std::make_unique<SettingsFiles>(*m_files, m_credentials);
        m_store = std::make_unique<AppStore>(*m_stored);
        m_translator = std::make_unique<Translator>(*m_store);
        m_cache = std::make_unique<CacheDatabase>(*m_database);
        m_shell = std::make_unique<AppShell>(*m_store, m_cache.get());
        m_cache->setWriteReporter(&m_reporter);
        m_stored->setWriteReporter(&m_reporter);
        m_shell->setWriteReporter(&m_reporter);

        QVERIFY2(m_sim.start({QStringLiteral("--data"), QStringLiteral(TESSALY_SCREENSHOT_DATA)}),
            qPrintable(m_sim.error()));
        m_platform = std::make_unique<PlatformClient>(m_http, *m_store, m_sim.base());
        await(m_cache->openCacheDatabase());
        const LoginResult signedIn = await(m_platform->login(
            QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711")));
        m_store->setAuth(
            Session {signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), m_sim.base()});
        // A good settings file, before the disk fills.
        await(m_stored->saveLanguage(QStringLiteral("en")));
        QVERIFY(m_shell->diskWarning().isEmpty());
        fill();
    }

    void cleanupTestCase()
    {
        // Nothing may hold the file system when it goes.
        m_shell.reset();
        m_platform.reset();
        m_translator.reset();
        m_store.reset();
        m_stored.reset();
        m_cache.reset();
        m_database.reset();
        m_files.reset();
        if (m_notMounted.isEmpty())
            unmount(m_mountPoint.path());
    }

    // The events arrive and are shown although the cache can't keep them; the network is fine,
    // so there is no offline notice, only the disk's warning.
    void downloadedListShownWhenTheCacheIsFull()
    {
        if (!m_notMounted.isEmpty())
            QSKIP(qPrintable(m_notMounted));
        QSignalSpy warningChanged(m_shell.get(), &AppShell::diskWarningChanged);
        const auto events = loadedEvents();
        QCOMPARE(events->count(), 25);
        QVERIFY(events->message().isEmpty());
        QVERIFY(m_store->isOnline());
        QVERIFY(m_reporter.failing(DiskWriteReporter::kCache));
        QCOMPARE(m_reporter.systemError(), ENOSPC);
        QCOMPARE(m_shell->diskWarning(), kNoSpaceEn);
        QVERIFY(!warningChanged.isEmpty());

        // The German window says the same; switching languages is itself a write that fails.
        // (SQLite gives back what its failed write took: the disk is filled up again.)
        fill();
        m_store->setLanguage(QStringLiteral("de"));
        QTRY_VERIFY(m_reporter.failing(DiskWriteReporter::kSettings));
        QCOMPARE(m_shell->diskWarning(), kNoSpaceDe);
        QCOMPARE(m_store->language(), QStringLiteral("de"));
        m_store->setLanguage(QStringLiteral("en"));
        QCOMPARE(m_shell->diskWarning(), kNoSpaceEn);
    }

    // A settings write that fails leaves the file as it was: never half of a new one, never a
    // temporary file beside it. With a little room left the write runs short, which must not
    // be taken for a finished write.
    void failedSettingsWriteKeepsTheGoodFile_data()
    {
        QTest::addColumn<int>("roomLeft");
        QTest::newRow("no room at all") << 0;
        QTest::newRow("room for part of the file") << 16 * 1024;
    }

    void failedSettingsWriteKeepsTheGoodFile()
    {
        if (!m_notMounted.isEmpty())
            QSKIP(qPrintable(m_notMounted));
        QFETCH(int, roomLeft);
        fill();
        const QByteArray before = readFile(languageFile());
        QVERIFY(before.contains("\"en\""));
        QFile filler(m_filler);
        QVERIFY(filler.resize(filler.size() - roomLeft));

        QFuture<void> set = m_files->set(SettingsFiles::kLanguageFile, QStringLiteral("padding"),
            Json(std::string(200 * 1024, 'p')));
        await(set);
        QFuture<void> save = m_files->save(SettingsFiles::kLanguageFile);
        try {
            await(save);
            QFAIL("the save did not fail");
        } catch (const Error& e) {
            QVERIFY2(e.message().endsWith(QStringLiteral(": No space left on device")), qPrintable(e.message()));
        }
        QCOMPARE(readFile(languageFile()), before);
        QCOMPARE(QDir(QFileInfo(languageFile()).path()).entryList(QDir::Files), QStringList({"language.json"}));
        QFuture<bool> removed = m_files->remove(SettingsFiles::kLanguageFile, QStringLiteral("padding"));
        QVERIFY(await(removed));
    }

    // Room again: the next writes work and the warning goes, once every kind of write that
    // failed has worked.
    void warningGoesWhenWritesWorkAgain()
    {
        if (!m_notMounted.isEmpty())
            QSKIP(qPrintable(m_notMounted));
        QVERIFY(m_reporter.failing());
        QVERIFY(QFile::remove(m_filler));
        const auto events = loadedEvents();
        QCOMPARE(events->count(), 25);
        QVERIFY(!m_reporter.failing(DiskWriteReporter::kCache));
        QCOMPARE(await(m_cache->loadEvents(QStringLiteral("4711"))).size(), size_t(25));
        QCOMPARE(m_shell->diskWarning(), kNoSpaceEn); // the settings have not been written yet

        QSignalSpy warningChanged(m_shell.get(), &AppShell::diskWarningChanged);
        m_store->setLanguage(QStringLiteral("en"));
        QTRY_VERIFY(!m_reporter.failing());
        QVERIFY(m_shell->diskWarning().isEmpty());
        QVERIFY(!warningChanged.isEmpty());
    }

    // A place that refuses writes for another reason names that reason, in both languages.
    void readOnlyPlaceNamesTheCause()
    {
        QTemporaryDir dir;
        const QString place = dir.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkdir(place));
        QString cause;
        QString causeDe;
        bool mounted = false;
        const auto restore = qScopeGuard([&] {
            if (mounted)
                unmount(place);
            else
                QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        if (::geteuid() == 0) {
            // Root writes through any permission bits: only a read-only file system refuses it.
            const QString reason = mountTmpfs(place, QStringLiteral("size=64k,ro"));
            if (!reason.isEmpty())
                QSKIP(qPrintable(reason));
            mounted = true;
            cause = QStringLiteral("the disk is read-only");
            causeDe = QStringLiteral("der Datenträger ist schreibgeschützt");
        } else {
            QVERIFY(QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            cause = QStringLiteral("no permission to write");
            causeDe = QStringLiteral("keine Schreibberechtigung");
        }
        SettingsFileService files(place);
        SettingsFiles stored(files, m_credentials);
        AppStore store(stored);
        AppShell shell(store, nullptr);
        DiskWriteReporter reporter;
        stored.setWriteReporter(&reporter);
        shell.setWriteReporter(&reporter);
        const OnboardingState finished {true, false};
        QVERIFY_THROWS_EXCEPTION(Error, await(stored.saveOnboarding(finished)));
        QCOMPARE(shell.diskWarning(),
            QStringLiteral("Tessaly can't save to disk: %1. Badges still print; the print history is kept until "
                           "space returns.")
                .arg(cause));
        store.setLanguage(QStringLiteral("de"));
        QTRY_VERIFY(shell.diskWarning().contains(causeDe));
        QVERIFY(!shell.diskWarning().contains(QStringLiteral("Unknown error")));
    }
};

QTEST_GUILESS_MAIN(TstDiskFull)
#include "tst_diskfull.moc"
