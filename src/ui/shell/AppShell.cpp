/*
 * Decides which screen the application shows and runs the start-up that leads there. The screen is
 * never set directly: it is worked out from the loading flag, the start-up error, the store's
 * sign-in and onboarding state and the shell's own navigation, and a change in one of these
 * triggers a new calculation. Start-up runs its steps one at a time and remembers the first
 * unfinished one, so a retry continues there. The shell also words the notices about failed disk
 * writes and a salvaged print history, in the store's current language.
 */
#include "AppShell.h"

#include "Connectivity.h"
#include "host/DiskWriteReporter.h"
#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"
#include "ui/common/JsonVariant.h"
#include "ui/i18n/Translate.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace tessaly {

Q_LOGGING_CATEGORY(lcShell, "tessaly.ui")

AppShell::AppShell(
    AppStore& store, CacheDatabase* cache, SettingsFiles* stored, PlatformClient* platform, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_cache(cache)
    , m_stored(stored)
    , m_platform(platform)
{
    connect(&m_store, &AppStore::authChanged, this, &AppShell::updateScreen);
    connect(&m_store, &AppStore::onboardingCompletedChanged, this, &AppShell::updateScreen);
    connect(this, &AppShell::navigationChanged, this, &AppShell::updateScreen);
    connect(this, &AppShell::loadingChanged, this, &AppShell::updateScreen);
    connect(this, &AppShell::startupErrorChanged, this, &AppShell::updateScreen);
    // The warning and the notice are translated when read, so a language change must make the
    // screen read them again.
    connect(&m_store, &AppStore::languageChanged, this, &AppShell::diskWarningChanged);
    connect(&m_store, &AppStore::languageChanged, this, &AppShell::historyNoticeChanged);
    connect(&m_store, &AppStore::isOnlineChanged, this, &AppShell::noteOnline);
    // The store may already be offline at this point, and no signal would tell.
    noteOnline();
    m_toasts.setLanguage(m_store.language());
    connect(&m_store, &AppStore::languageChanged, this, [this] { m_toasts.setLanguage(m_store.language()); });
    // Gives updateScreen() a true value to compare with, so the first signal announces a change
    // only if there is one.
    m_screen = screen();
    if (m_cache && m_cache->history()) {
        // The history is salvaged while it opens, at start-up or at a later try.
        QPointer<AppShell> self(this);
        // The listener is held by the history, outside Qt's connections, so it checks a guarded
        // pointer instead of relying on automatic disconnection.
        m_cache->history()->setSalvageListener([self](const HistorySalvage& salvage) {
            if (self)
                self->noteHistorySalvage(salvage.rows, salvage.keptAside);
        });
    }
}

AppShell::~AppShell()
{
    if (m_cache && m_cache->history())
        m_cache->history()->setSalvageListener(nullptr);
}

void AppShell::noteHistorySalvage(qint64 rows, const QString& keptAside)
{
    // A later salvage replaces the figures of an earlier one; only the latest is shown.
    m_historySalvage.emplace(rows, keptAside);
    Q_EMIT historyNoticeChanged();
}

QString AppShell::historyNotice() const
{
    if (!m_historySalvage)
        return {};
    return translate(QStringLiteral("storage.historySalvaged"), m_store.language(),
        {{QStringLiteral("count"), QString::number(m_historySalvage->first)},
            {QStringLiteral("file"), m_historySalvage->second}});
}

void AppShell::dismissHistoryNotice()
{
    if (!m_historySalvage)
        return;
    m_historySalvage.reset();
    Q_EMIT historyNoticeChanged();
}

// A null time stands for online. The two agree when online and null, or offline and set, so
// repeated offline reports keep the first time.
void AppShell::noteOnline()
{
    // Offline from now, unless it already was.
    if (m_store.isOnline() == m_offlineSince.isNull())
        return;
    m_offlineSince = m_store.isOnline() ? QDateTime() : QDateTime::currentDateTime();
    Q_EMIT offlineSinceChanged();
}

void AppShell::recheckConnection()
{
    if (m_connectivity)
        m_connectivity->recheck();
}

void AppShell::setWriteReporter(DiskWriteReporter* reporter)
{
    if (m_writeReporter)
        disconnect(m_writeReporter, nullptr, this, nullptr);
    m_writeReporter = reporter;
    if (reporter)
        connect(reporter, &DiskWriteReporter::changed, this, &AppShell::diskWarningChanged);
    // The new reporter may be failing already, or the old one's warning may have to go, so the
    // text is read again at once.
    Q_EMIT diskWarningChanged();
}

QString AppShell::diskWarning() const
{
    if (!m_writeReporter || !m_writeReporter->failing())
        return {};
    const QString language = m_store.language();
    const QString key = m_writeReporter->causeKey();
    // A cause with a translation key is worded in the current language; otherwise the reporter's
    // own text is used.
    const QString cause = key.isEmpty() ? m_writeReporter->causeText() : translate(key, language);
    return translate(QStringLiteral("storage.cantSave"), language, {{QStringLiteral("cause"), cause}});
}

// The order of the tests is the order of precedence: loading hides an error, an error hides the
// login, and settings cover the event screens. Participants need a selected event; without one the
// events list is shown.
QString AppShell::screen() const
{
    if (m_loading)
        return QStringLiteral("loading");
    if (!m_startupError.isEmpty())
        return QStringLiteral("startupFailed");
    if (!m_store.signedIn())
        return QStringLiteral("login");
    if (!m_store.onboardingCompleted())
        return QStringLiteral("onboarding");
    if (m_settingsOpen)
        return QStringLiteral("settings");
    if (m_activeScreen == QLatin1String("participants") && m_selectedEvent)
        return QStringLiteral("participants");
    return QStringLiteral("events");
}

bool AppShell::mainScreens() const
{
    const QString current = screen();
    return current == QLatin1String("settings") || current == QLatin1String("participants")
        || current == QLatin1String("events");
}

// Several signals can arrive for one change, so only a different name is announced. Toasts survive
// moves among settings, participants and events but are cleared on the way to any other screen,
// such as login.
void AppShell::updateScreen()
{
    const QString current = screen();
    if (current == m_screen)
        return;
    m_screen = current;
    if (!mainScreens())
        m_toasts.clear();
    Q_EMIT screenChanged();
}

void AppShell::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

QCoro::Task<void> AppShell::start()
{
    if (m_running)
        co_return;
    m_running = true;
    // Followed once only: a retry runs through here again and would otherwise connect a second
    // time. The connection is made before the start so that the first result is not missed.
    if (m_connectivity && !m_following) {
        m_following = true;
        connect(m_connectivity, &Connectivity::onlineChanged, &m_store, &AppStore::setIsOnline);
        m_connectivity->start();
    }
    if (!m_startupError.isEmpty()) {
        m_startupError.clear();
        Q_EMIT startupErrorChanged();
    }
    setLoading(true);
    try {
        while (m_nextStep != Step::Done) {
            // Named locals only around co_await: g++ 12 can destroy a temporary there twice.
            QCoro::Task<void> step = runStep(m_nextStep);
            co_await std::move(step);
            // Advances only after the step has succeeded. If Language throws, the counter stays on
            // Language and the next start() begins there without repeating the steps before it.
            m_nextStep = Step(int(m_nextStep) + 1);
        }
    } catch (...) {
        m_startupError = errorMessage(std::current_exception());
        qCWarning(lcShell).noquote() << "start-up failed:" << m_startupError;
        if (m_startupError.isEmpty())
            m_startupError = QStringLiteral("Start-up failed");
    }
    // Done after the handler because co_await is not allowed inside a catch block. The language is
    // settled before the signal, so the error texts are read in the right one.
    if (!m_startupError.isEmpty()) {
        QCoro::Task<void> choosing = chooseStartupLanguage();
        co_await std::move(choosing);
        Q_EMIT startupErrorChanged();
    }
    // Cleared before loading ends, because that brings up the failure screen and retryStartup()
    // refuses while a start is running.
    m_running = false;
    setLoading(false);
}

QCoro::Task<void> AppShell::chooseStartupLanguage()
{
    const QStringList known = translationLanguages();
    // Past the language step the store already holds the choice, so it is taken from there.
    if (int(m_nextStep) > int(Step::Language)) {
        m_startupLanguage = m_store.language();
        co_return;
    }
    // The language step has not run: read the stored choice here, without keeping it.
    std::optional<QString> stored;
    if (m_stored) {
        try {
            QCoro::Task<std::optional<QString>> reading = m_stored->loadLanguage();
            stored = co_await std::move(reading);
        } catch (...) {
            // An unreadable choice counts as none; the failure on screen is the one that stopped
            // the start.
            stored.reset();
        }
    }
    // Keeps the part before the underscore: "de_AT" gives "de". If there is no translation for it,
    // English is used.
    const QString system = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    if (stored && known.contains(*stored))
        m_startupLanguage = *stored;
    else
        m_startupLanguage = known.contains(system) ? system : QStringLiteral("en");
}

QString AppShell::startupText(const QString& key) const
{
    return translate(key, m_startupLanguage);
}

QString AppShell::startupTitle() const
{
    return translate(QStringLiteral("startup.title"), m_startupLanguage);
}

// After a failure the counter still names the step that failed, so it selects the advice. The
// steps that load settings share the last text, which names the configuration folder.
QString AppShell::startupAdvice() const
{
    switch (m_nextStep) {
    case Step::Cache:
        return translate(QStringLiteral("startup.cacheFailed"), m_startupLanguage,
            {{QStringLiteral("path"), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)}});
    case Step::Session:
        return translate(QStringLiteral("startup.sessionFailed"), m_startupLanguage);
    default:
        return translate(QStringLiteral("startup.settingsFailed"), m_startupLanguage,
            {{QStringLiteral("path"), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)}});
    }
}

void AppShell::retryStartup()
{
    if (m_nextStep == Step::Done || m_running)
        return;
    start();
}

// Exceptions are left to start(), which turns them into the start-up error. Without a cache its
// step counts as done.
QCoro::Task<void> AppShell::runStep(Step step)
{
    switch (step) {
    case Step::Cache:
        if (m_cache) {
            QCoro::Task<void> open = m_cache->openCacheDatabase();
            co_await std::move(open);
        }
        break;
    case Step::BadgeSettings: {
        QCoro::Task<void> load = m_store.loadBadgeSettingsFromDisk();
        co_await std::move(load);
        break;
    }
    case Step::Onboarding: {
        QCoro::Task<void> load = m_store.loadOnboardingFromDisk();
        co_await std::move(load);
        break;
    }
    case Step::Language: {
        QCoro::Task<void> load = m_store.loadLanguageFromDisk();
        co_await std::move(load);
        break;
    }
    case Step::PrintGuard: {
        QCoro::Task<void> load = m_store.loadPrintGuardFromDisk();
        co_await std::move(load);
        break;
    }
    case Step::Session: {
        QCoro::Task<void> restore = restoreSession();
        co_await std::move(restore);
        break;
    }
    case Step::Done:
        break;
    }
}

// Ends in one of three ways: no stored session and no sign-in, a sign-in with a renewed access
// token, or a sign-in with the stored one.
QCoro::Task<void> AppShell::restoreSession()
{
    if (!m_stored)
        co_return;
    // The desktop may first ask the person to unlock the keyring: wait for that while loading.
    QCoro::Task<std::optional<Session>> load = m_stored->loadSession(CredentialWait::UnlockPrompt);
    std::optional<Session> session = co_await std::move(load);
    if (!session)
        co_return;
    if (!session->refreshToken.isEmpty() && m_platform) {
        QCoro::Task<std::optional<AccessTokenGrant>> renew
            = m_platform->refreshAccessToken(session->refreshToken, session->appId);
        const std::optional<AccessTokenGrant> grant = co_await std::move(renew);
        // No grant, or one with an empty token, falls through to the stored access token below.
        if (grant && !grant->accessToken.isEmpty()) {
            // Copies the stored session so that everything except the access token is carried
            // over.
            Session renewed = *session;
            renewed.accessToken = grant->accessToken;
            m_store.setAuth(renewed);
            // The renewed token is signed in already; a failed write only costs the next start
            // a renewal, so it is logged rather than stopping the start.
            try {
                QCoro::Task<void> save = m_stored->saveSession(renewed);
                co_await std::move(save);
            } catch (...) {
                qCWarning(lcShell).noquote()
                    << "renewed session not stored:" << errorMessage(std::current_exception());
            }
            co_return;
        }
    }
    // Without renewal the stored access token is used; the first 401 starts the session
    // layer's own refresh.
    m_store.setAuth(*session);
}

QVariant AppShell::selectedEventVariant() const
{
    return m_selectedEvent ? toVariant(*m_selectedEvent) : QVariant();
}

QString AppShell::selectedEventName() const
{
    if (!m_selectedEvent)
        return {};
    const std::string name = stringMember(*m_selectedEvent, "name");
    // Events without a name, or with an empty one, are shown by their title.
    return toQt(name.empty() ? stringMember(*m_selectedEvent, "title") : name);
}

// Event and screen are both set before the single signal, since screen() needs the two together to
// answer "participants".
void AppShell::selectEvent(Json event)
{
    m_selectedEvent = std::move(event);
    m_activeScreen = QStringLiteral("participants");
    Q_EMIT navigationChanged();
}

void AppShell::backToEvents()
{
    m_activeScreen = QStringLiteral("events");
    m_selectedEvent.reset();
    Q_EMIT navigationChanged();
}

// Settings are a flag beside the active screen, not a screen of their own, so closing them returns
// to the events or participants shown before.
void AppShell::openSettings()
{
    if (m_settingsOpen)
        return;
    m_settingsOpen = true;
    Q_EMIT navigationChanged();
}

void AppShell::closeSettings()
{
    if (!m_settingsOpen)
        return;
    m_settingsOpen = false;
    Q_EMIT navigationChanged();
}

// Only the sign-in is removed; the move to the login screen follows from the store's signal
// through updateScreen().
void AppShell::logout()
{
    m_store.setAuth(std::nullopt);
}

} // namespace tessaly
