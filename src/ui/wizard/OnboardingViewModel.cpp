/*
 * Moves the first-run wizard forward through its three steps and ends it through one shared
 * completion routine. Each transition checks the current step, and the way to the printers also
 * needs a successful connection test. Saving the certificate, testing the connection and
 * completing are coroutines that hold a guarded pointer to this object, since it may be gone when
 * they resume. The various exits differ only in the skipped value they hand to the completion.
 */
#include "OnboardingViewModel.h"

#include "host/Config.h"
#include "host/Error.h"
#include "host/HostCommands.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "ui/common/CertificateSaving.h"
#include "ui/shell/AppServices.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcOnboardingScreen, "tessaly.ui")
}

OnboardingViewModel::OnboardingViewModel(QObject* parent)
    : QObject(parent)
{
}

void OnboardingViewModel::use(Uses uses)
{
    m_uses.emplace(uses);
}

void OnboardingViewModel::componentComplete()
{
    if (m_uses)
        return;
    const AppServices& services = AppServices::required(this);
    use({AppServices::need(services.store), AppServices::need(services.qzTray),
        AppServices::need(services.hostCommands), AppServices::need(services.config)});
}

void OnboardingViewModel::setStep(int step)
{
    // Values out of range are pulled to the nearest step: 0 becomes 1 and 7 becomes 3.
    step = qBound(1, step, 3);
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void OnboardingViewModel::setConnectionTest(const QString& state)
{
    if (state == m_connectionTest)
        return;
    m_connectionTest = state;
    Q_EMIT connectionTestChanged();
}

void OnboardingViewModel::openDownloadPage()
{
    // A page that does not open shows nothing; the organiser can still go on.
    [](QCoro::Task<void> opening) -> QCoro::Task<void> {
        // The task is a parameter, so it lives in the coroutine's own frame until the page call
        // ends. The lambda captures nothing, because the temporary closure is gone by the time the
        // coroutine resumes.
        try {
            co_await std::move(opening);
        } catch (...) {
            qCWarning(lcOnboardingScreen).noquote()
                << "download page not opened:" << errorMessage(std::current_exception());
        }
    }(m_uses->hostCommands.openUrl(m_uses->config.qzDownloadPageUrl));
}

void OnboardingViewModel::continueToCertificate()
{
    // A repeated click after the step has moved on has no effect, so this cannot pull the wizard
    // back from step 3.
    if (m_step == 1)
        setStep(2);
}

void OnboardingViewModel::skipToSystemDialog()
{
    complete(true);
}

void OnboardingViewModel::downloadCertificate()
{
    saveCertificate();
}

QCoro::Task<void> OnboardingViewModel::saveCertificate()
{
    QPointer<OnboardingViewModel> self(this);
    QCoro::Task<std::optional<QString>> saving = saveQzCertificate(m_uses->hostCommands, m_uses->config);
    const std::optional<QString> path = co_await std::move(saving);
    // Without a path nothing is recorded or announced, and an earlier successful save keeps its
    // path.
    if (!self || !path)
        co_return;
    m_savedPath = *path;
    m_certificateSaved = true;
    Q_EMIT certificateChanged();
}

void OnboardingViewModel::startConnectionTest()
{
    // A test that is already running is not started twice; after "connected" or "failed" a new one
    // may begin. The check is here only, so a direct call to the coroutine bypasses it.
    if (m_connectionTest != QLatin1String("testing"))
        testConnection();
}

QCoro::Task<void> OnboardingViewModel::testConnection()
{
    QPointer<OnboardingViewModel> self(this);
    setConnectionTest(QStringLiteral("testing"));
    QzTrayClient& qz = m_uses->qzTray;
    QFuture<bool> connecting = qz.ensureConnected();
    bool connected = co_await std::move(connecting);
    if (!self)
        co_return;
    // The client's present state counts as well: a false result from this attempt still shows
    // "connected" if the connection is up by now.
    connected = connected || qz.isConnected();
    setConnectionTest(connected ? QStringLiteral("connected") : QStringLiteral("failed"));
}

void OnboardingViewModel::continueToPrinters()
{
    if (m_step == 2 && m_connectionTest == QLatin1String("connected"))
        setStep(3);
}

void OnboardingViewModel::skipPrinterSetup()
{
    complete(false);
}

void OnboardingViewModel::done()
{
    complete(false);
}

void OnboardingViewModel::skipForLater()
{
    complete(true);
}

void OnboardingViewModel::printersDone()
{
    complete(false);
}

QCoro::Task<void> OnboardingViewModel::complete(bool skipped)
{
    // The first exit wins: if "skip" is pressed and another exit follows while saving, the second
    // call returns and its skipped value is ignored.
    if (m_completing)
        co_return;
    // The reference is to the store itself, not to a member, so it does not depend on this object
    // after the wait.
    AppStore& store = m_uses->store;
    QPointer<OnboardingViewModel> self(this);
    m_completing = true;
    Q_EMIT completingChanged();
    try {
        QCoro::Task<void> completing = store.completeOnboarding(skipped);
        co_await std::move(completing);
    } catch (...) {
        // The state has changed all the same: the shell leaves the wizard.
        qCWarning(lcOnboardingScreen).noquote()
            << "onboarding state not saved:" << errorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after a failed save too, since the exception is caught above; the buttons are
    // released in both cases.
    m_completing = false;
    Q_EMIT completingChanged();
}

} // namespace tessaly
