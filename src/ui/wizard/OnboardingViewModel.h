#pragma once

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppStore;
class HostCommands;
class QzTrayClient;
struct Config;

// The first-run wizard: step 1 (install the print service), step 2 (save the certificate and
// test the connection), step 3 (choose printers, PrinterSetupStep). Every way out completes
// onboarding with its "skipped" value; nothing goes back to an earlier step.
class OnboardingViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // 1, 2 or 3; set before completion to start elsewhere than step 1.
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool certificateSaved READ certificateSaved NOTIFY certificateChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY certificateChanged)
    // "idle", "testing", "connected" or "failed".
    Q_PROPERTY(QString connectionTest READ connectionTest NOTIFY connectionTestChanged)
    // A completion is under way (the buttons that end the wizard wait for it).
    Q_PROPERTY(bool completing READ completing NOTIFY completingChanged)

public:
    explicit OnboardingViewModel(QObject* parent = nullptr);

    struct Uses {
        AppStore& store;
        QzTrayClient& qzTray;
        HostCommands& hostCommands;
        const Config& config;
    };
    // Tests hand them in; QML instances take the engine's at completion.
    void use(Uses uses);

    int step() const { return m_step; }
    void setStep(int step);
    bool certificateSaved() const { return m_certificateSaved; }
    const QString& savedPath() const { return m_savedPath; }
    const QString& connectionTest() const { return m_connectionTest; }
    bool completing() const { return m_completing; }

    // Step 1.
    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void continueToCertificate();
    Q_INVOKABLE void skipToSystemDialog(); // skipped = true
    // Step 2.
    Q_INVOKABLE void downloadCertificate();
    Q_INVOKABLE void startConnectionTest();
    Q_INVOKABLE void continueToPrinters(); // only after a successful test
    Q_INVOKABLE void skipPrinterSetup(); // connected: skipped = false
    Q_INVOKABLE void done(); // not connected: skipped = false
    Q_INVOKABLE void skipForLater(); // not connected: skipped = true
    // Step 3's done action: skipped = false.
    Q_INVOKABLE void printersDone();

    QCoro::Task<void> saveCertificate();
    QCoro::Task<void> testConnection();
    // Records onboarding as completed with `skipped`; repeated calls while one runs are ignored.
    QCoro::Task<void> complete(bool skipped);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void stepChanged();
    void certificateChanged();
    void connectionTestChanged();
    void completingChanged();

private:
    void setConnectionTest(const QString& state);

    std::optional<Uses> m_uses; // none before a QML instance's completion
    int m_step = 1;
    bool m_certificateSaved = false;
    QString m_savedPath;
    QString m_connectionTest = QStringLiteral("idle");
    bool m_completing = false;
};

} // namespace tessaly
