// The print service section of the settings screen: its state and printers, the certificate.
#include "SettingsViewModel.h"

#include "printing/QzTrayClient.h"
#include "ui/common/CertificateSaving.h"
#include "ui/common/PrinterDetection.h"

#include <QCoroFuture>
#include <QPointer>

namespace tessaly {

void SettingsViewModel::retryCheck()
{
    if (!m_checking)
        qzCheck();
}

QCoro::Task<void> SettingsViewModel::qzCheck()
{
    // The view model can be destroyed while the coroutine is suspended; members may be touched
    // again only after this pointer has been tested.
    QPointer<SettingsViewModel> self(this);
    m_checking = true;
    Q_EMIT printServiceChanged();

    QzTrayClient& qz = m_uses->qzTray;
    QFuture<bool> connecting = qz.ensureConnected();
    co_await std::move(connecting);
    QCoro::Task<DetectedPrinters> detecting = detectPrinters(qz);
    DetectedPrinters detected = co_await detecting;
    if (!self)
        co_return;
    // All results are stored before the one signal, so the printer list and the orphans are never
    // worked out from a mix of two checks.
    m_detected = std::move(detected.names);
    m_printerDpis = std::move(detected.dpis);
    // Asked after the detection instead of taken from the connection attempt, so a connection lost
    // in between counts as lost.
    m_connected = qz.isConnected();
    m_checking = false;
    Q_EMIT printServiceChanged();
}

void SettingsViewModel::downloadCertificate()
{
    saveCertificate();
}

QCoro::Task<void> SettingsViewModel::saveCertificate()
{
    QPointer<SettingsViewModel> self(this);
    QCoro::Task<std::optional<QString>> saving = saveQzCertificate(m_uses->hostCommands, m_uses->config);
    const std::optional<QString> path = co_await std::move(saving);
    // Without a path nothing was saved, and an earlier saved path stays shown.
    if (!self || !path)
        co_return;
    m_savedPath = *path;
    m_certificateSaved = true;
    Q_EMIT certificateChanged();
}

} // namespace tessaly
