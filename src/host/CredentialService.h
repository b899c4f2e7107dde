#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace tessaly {

// How long a read may wait. `UnlockPrompt`: the read at start-up, while the desktop may be asking
// the person to unlock the keyring; the others are bounded tightly so a screen never hangs.
enum class CredentialWait { Normal, UnlockPrompt };

// Text secrets in the desktop's credential store (Secret Service), kept under one service name.
// Every call is bounded by a time-out: a locked or absent keyring answers with an Error
// instead of hanging. An absent entry is not an error.
class CredentialService : public QObject {
    Q_OBJECT
public:
    explicit CredentialService(QString serviceName, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                               std::chrono::milliseconds unlockTimeout = std::chrono::minutes(2),
                               QObject* parent = nullptr);
    ~CredentialService() override;

    // The stored text, or nullopt when there is no entry.
    // `wait`: UnlockPrompt allows the unlock time-out instead of the normal one.
    QFuture<std::optional<QString>> read(const QString& key, CredentialWait wait = CredentialWait::Normal);
    // Creates or replaces the entry.
    QFuture<void> store(const QString& key, const QString& secret);
    // Removes the entry; an absent entry is no error.
    QFuture<void> remove(const QString& key);

    const QString& serviceName() const { return m_serviceName; }

private:
    // Keyring jobs run on a thread of their own: some backends block the calling thread while
    // the keyring is locked or unreachable, and the interface thread must never wait on that.
    QObject* m_workerContext;
    QString m_serviceName;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_unlockTimeout;
};

} // namespace tessaly
