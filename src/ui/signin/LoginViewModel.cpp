/*
 * Runs the sign-in form as one coroutine: check the typed values, look up the application id, sign
 * in, then either ask for an MFA code or give the session to the store. The submitting flag spans
 * the whole run and turns a second submission away. The object may be destroyed at any suspension,
 * so a guarded pointer is tested after each wait before members are touched. Errors are held
 * either as a translation key or as a plain message, and the text is worked out when it is read.
 */
#include "LoginViewModel.h"

#include "host/Config.h"
#include "host/Error.h"
#include "platform/PlatformClient.h"
#include "state/AppStore.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/Translator.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

Q_LOGGING_CATEGORY(lcLoginScreen, "tessaly.ui")

namespace {
// A failure of the connection itself (refused, unresolved, dropped, no answer): its text is the
// network layer's, not the platform's, so the screen shows the fixed text and the log the detail.
bool isConnectionFailure(const QString& message)
{
    return message.startsWith(QLatin1String("Network error")) || message.startsWith(QLatin1String("Request timed out"));
}
} // namespace

LoginViewModel::LoginViewModel(QObject* parent)
    : QObject(parent)
{
}

void LoginViewModel::use(Uses uses)
{
    // Being handed services again must first cut the link to the former translator, or its
    // language changes would still be reported here.
    if (m_uses)
        disconnect(&m_uses->translator, nullptr, this, nullptr);
    m_uses.emplace(uses);
    // The error text is computed on reading, so a language change has to announce it as changed
    // for the screen to fetch it again.
    connect(&uses.translator, &Translator::languageChanged, this, &LoginViewModel::errorChanged);
    Q_EMIT servicesChanged();
}

void LoginViewModel::componentComplete()
{
    if (m_uses)
        return;
    const AppServices& services = AppServices::required(this);
    use({AppServices::need(services.store), AppServices::need(services.translator),
        AppServices::need(services.platform), AppServices::need(services.config)});
}

QString LoginViewModel::error() const
{
    // The key takes precedence over the message; callers fill at most one of the two, and both
    // empty means no error.
    if (m_errorKey.isEmpty())
        return m_errorMessage;
    return m_uses ? m_uses->translator.text(m_errorKey) : translate(m_errorKey);
}

QUrl LoginViewModel::logoSource() const
{
    if (m_uses && !m_uses->config.loginLogoUrl.isEmpty())
        return QUrl(m_uses->config.loginLogoUrl);
    return QUrl(QStringLiteral("qrc:/assets/icons/tessaly.svg"));
}

void LoginViewModel::setError(const QString& key, const QString& message)
{
    if (key == m_errorKey && message == m_errorMessage)
        return;
    m_errorKey = key;
    m_errorMessage = message;
    Q_EMIT errorChanged();
}

void LoginViewModel::setSubmitting(bool submitting)
{
    if (submitting == m_submitting)
        return;
    m_submitting = submitting;
    Q_EMIT submittingChanged();
}

void LoginViewModel::submit()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    submitAndWait();
}

QCoro::Task<void> LoginViewModel::submitAndWait()
{
    if (m_submitting)
        co_return;
    // An error from the previous attempt disappears before the new checks run.
    setError({}, {});
    setSubmitting(true);
    // The screen may close (and this object go) while the platform answers.
    QPointer<LoginViewModel> self(this);

    const QString platformUrl = m_platformUrl.trimmed();
    if (platformUrl.isEmpty()) {
        setError(QStringLiteral("login.errorPlatformUrl"), {});
        setSubmitting(false);
        co_return;
    }
    // Blanks count as content here: they are sent as typed.
    if (m_email.isEmpty() || m_password.isEmpty()) {
        setError(QStringLiteral("login.errorCredentials"), {});
        setSubmitting(false);
        co_return;
    }
    PlatformClient* platform = &m_uses->platform;
    AppStore* store = &m_uses->store;

    // Copies keep the attempt consistent: the fields can still be edited while the lookup is
    // pending, and the sign-in uses what was there at submission.
    const QString email = m_email;
    const QString password = m_password;
    const QString mfaCode = m_mfaCode;
    QString failure;
    try {
        QCoro::Task<QString> lookup = platform->fetchPlatformAppId(platformUrl);
        const QString appId = co_await std::move(lookup);
        if (!self)
            co_return;
        QCoro::Task<LoginResult> signIn = platform->login(email, password, appId, mfaCode);
        const LoginResult result = co_await std::move(signIn);
        // A screen closed during the sign-in discards the result, so no session reaches the store.
        if (!self)
            co_return;
        if (result.mfaRequired) {
            // The first answer that asks for a code only reveals the MFA step. The next submission
            // goes through the lookup and sign-in again, this time with the typed code; the step
            // stays on, so its signal is emitted once.
            if (!m_mfaStep) {
                m_mfaStep = true;
                Q_EMIT mfaStepChanged();
            }
        } else {
            store->setAuth(Session {result.accessToken, result.refreshToken, appId, platformUrl});
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
        // A connection failure is logged and its text cleared, which leads to the fixed "Login
        // failed" below; another non-empty message goes to the screen unchanged.
        if (isConnectionFailure(failure)) {
            qCWarning(lcLoginScreen).noquote() << "Login failed:" << failure;
            failure.clear();
        }
        if (failure.isEmpty())
            failure = QStringLiteral("Login failed");
    }
    // This test also covers the paths without one of their own: an exception that arrives after
    // the screen has closed, and a session change that removes the screen.
    if (!self)
        co_return;
    if (!failure.isEmpty())
        setError({}, failure);
    setSubmitting(false);
}

void LoginViewModel::setPlatformUrl(const QString& text)
{
    if (text != m_platformUrl) {
        m_platformUrl = text;
        Q_EMIT platformUrlChanged();
    }
}

void LoginViewModel::setEmail(const QString& text)
{
    if (text != m_email) {
        m_email = text;
        Q_EMIT emailChanged();
    }
}

void LoginViewModel::setPassword(const QString& text)
{
    if (text != m_password) {
        m_password = text;
        Q_EMIT passwordChanged();
    }
}

void LoginViewModel::setMfaCode(const QString& text)
{
    if (text != m_mfaCode) {
        m_mfaCode = text;
        Q_EMIT mfaCodeChanged();
    }
}

} // namespace tessaly
