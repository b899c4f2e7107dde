#pragma once

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace tessaly {

class AppStore;
class PlatformClient;
class Translator;
struct Config;

// The sign-in screen: the typed values, the MFA step, the sign-in under way and its error.
// Signing in looks the platform's application id up (on every submission), signs in and hands
// the session to the store, which makes the shell move on.
class LoginViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString platformUrl READ platformUrl WRITE setPlatformUrl NOTIFY platformUrlChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString mfaCode READ mfaCode WRITE setMfaCode NOTIFY mfaCodeChanged)
    Q_PROPERTY(bool mfaStep READ mfaStep NOTIFY mfaStepChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(QUrl logoSource READ logoSource NOTIFY servicesChanged)

public:
    explicit LoginViewModel(QObject* parent = nullptr);

    struct Uses {
        AppStore& store;
        Translator& translator;
        PlatformClient& platform;
        const Config& config;
    };
    // Tests hand them in; QML instances take the engine's at completion.
    void use(Uses uses);

    const QString& platformUrl() const { return m_platformUrl; }
    void setPlatformUrl(const QString& text);
    const QString& email() const { return m_email; }
    void setEmail(const QString& text);
    const QString& password() const { return m_password; }
    void setPassword(const QString& text);
    const QString& mfaCode() const { return m_mfaCode; }
    void setMfaCode(const QString& text);

    bool mfaStep() const { return m_mfaStep; }
    bool submitting() const { return m_submitting; }
    // The validation texts follow the language; failure messages are shown as they stand.
    QString error() const;
    // The configured logo, else the application icon.
    QUrl logoSource() const;

    // The button and Enter in the password or MFA field. Does nothing while a sign-in is under way.
    Q_INVOKABLE void submit();
    QCoro::Task<void> submitAndWait();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void platformUrlChanged();
    void emailChanged();
    void passwordChanged();
    void mfaCodeChanged();
    void mfaStepChanged();
    void submittingChanged();
    void errorChanged();
    void servicesChanged();

private:
    void setError(const QString& key, const QString& message);
    void setSubmitting(bool submitting);

    std::optional<Uses> m_uses; // none before a QML instance's completion
    QString m_platformUrl;
    QString m_email;
    QString m_password;
    QString m_mfaCode;
    bool m_mfaStep = false;
    bool m_submitting = false;
    // Either a translation key of the screen's own checks or a failure's message.
    QString m_errorKey;
    QString m_errorMessage;
};

} // namespace tessaly
