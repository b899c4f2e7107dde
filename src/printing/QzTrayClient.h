#pragma once

#include "host/Error.h"
#include "host/Json.h"
#include "QzSocket.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <string>
#include <vector>

template <typename T> class QPromise;

namespace tessaly {

struct Config;

// Client of the local print service: learns whether it runs, lists its printers and sends one
// PDF to one printer. One instance for the whole run; everything happens on the thread that
// owns it, with one WebSocket at a time. Every request that makes the service act is signed
// with the installation's key; the matching certificate is presented when connecting.
//
// Destroy it only when no call is in flight (it lives as long as the program).
class QzTrayClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        // "ws://host:port" addresses, tried in this order on every pass.
        QStringList endpoints;
        // PEM files, read at each use: the certificate when connecting, the key at each signing.
        QString certificateFile;
        QString signingKeyFile;
        int retries = 2;
        std::chrono::milliseconds retryDelay {1000};
        // A service that accepts the socket but never answers would otherwise hold every print
        // forever: an unanswered handshake fails its pass, an unanswered "print" its job.
        std::chrono::milliseconds handshakeTimeout {10000};
        // The service may first ask the person whether to allow an unknown certificate, and
        // answers the certificate message only then.
        std::chrono::milliseconds certificateTimeout {60000};
        // The service answers a label within a second; a job unanswered this long is given up
        // (its outcome unknown) so that the next printer gets the badge.
        std::chrono::milliseconds printTimeout {20000};
        std::chrono::milliseconds keepAliveInterval {60000};
        // The printers' details come before a job: an unanswered call only delays it this long.
        std::chrono::milliseconds detailTimeout {5000};
    };

    // Endpoints, certificate and key of the application's configuration.
    static Options optionsFrom(const Config& config, const QString& configDir);

    explicit QzTrayClient(Options options, QObject* parent = nullptr);
    ~QzTrayClient() override;

    // True once a connection to the service is up, false when it cannot be reached; never fails.
    // Concurrent callers share one attempt; a false result is not remembered.
    QFuture<bool> ensureConnected();
    // True while the current socket is open or still opening.
    bool isConnected() const;
    // The printer names; connects first. Empty when not connected or on any failure.
    QCoro::Task<QStringList> listPrinters();
    // The printer's own resolution in dpi as the service reports it ("printers.detail"), asked
    // at most once per printer and connection; nullopt when it reports none, the call fails or
    // there is no connection. Never throws.
    QCoro::Task<std::optional<int>> printerDpi(QString printerName);
    // The reported resolutions (nullopt: none reported or not known) of every printer known on
    // this connection, asking the service when one of `printerNames` was not asked for yet.
    // Never throws.
    QCoro::Task<std::map<QString, std::optional<int>>> printerDensities(QStringList printerNames);
    // Sends one PDF, given as Base64 text: the job's message is written around the text, which
    // is shared and never copied. Completes when the service has taken the job; throws Error
    // with the service's error text or one of the client's failure texts ("Connection closed
    // before response received", "Failed to sign request", ...). Call ensureConnected first.
    QCoro::Task<void> sendPdfJob(QString printerName, Json options, QByteArray pdfBase64);
    // The service's version text from the last handshake.
    QString serviceVersion() const { return m_version; }
    // Whether the last connection attempt failed because the service does not trust the
    // certificate (another attempt would fail alike until the person acts).
    bool lastConnectNotTrusted() const { return m_lastConnectNotTrusted; }
    // Closes the connection with a normal closure and waits (up to `wait`) for the service to
    // confirm it. Pending calls fail as on any closed connection.
    QCoro::Task<void> closeConnection(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

    // A call the service did not answer in time: it may or may not have acted on it.
    class NoAnswer : public Error {
    public:
        using Error::Error;
    };

    static inline const QString kClosedBeforeResponse
        = QStringLiteral("Connection closed before response received");
    static inline const QString kSignFailed = QStringLiteral("Failed to sign request");
    // The service's answer when the person (or its site list) blocks our certificate.
    static inline const QString kBlockedByClient = QStringLiteral("Connection blocked by client");
    // The service answers alike whether the certificate was never imported or is on its blocked
    // list, so both are named.
    static inline const QString kNotTrusted = QStringLiteral(
        "QZ Tray does not trust this application's certificate (Connection blocked by client): "
        "either it is not imported in QZ Tray's Site Manager, or it is on QZ Tray's blocked list. "
        "Save the certificate from the settings and import it in the Site Manager (removing it from "
        "the blocked list first)");

Q_SIGNALS:
    // The connection came up or went away.
    void connectedChanged(bool connected);

private:
    struct Pending {
        std::shared_ptr<QPromise<Json>> promise;
        QTimer* timer = nullptr;
    };

    QCoro::Task<void> runConnectAttempt(std::shared_ptr<QPromise<bool>> promise);
    QCoro::Task<bool> attempt();
    QCoro::Task<void> connectWithRetries();
    QCoro::Task<void> runPass();
    QCoro::Task<bool> openSocket(QUrl url);
    QCoro::Task<void> handshake();
    QCoro::Task<Json> call(std::string name, std::optional<Json> params, bool sign,
        std::optional<std::chrono::milliseconds> timeout);
    // The same with the params as the pieces of their compact JSON text.
    QCoro::Task<Json> callWithText(std::string name, std::optional<QList<QByteArray>> params, bool sign,
        std::optional<std::chrono::milliseconds> timeout);
    // Sends the text of `pieces` joined (a message carrying `uid`) and waits for the reply to `uid`.
    QCoro::Task<Json> exchange(
        std::string uid, QList<QByteArray> pieces, std::optional<std::chrono::milliseconds> timeout);
    std::string freshUid() const;
    // One "printers.detail" call, its answer kept for the current connection; a caller while one
    // is in flight waits for that one instead. False when the call failed or the connection
    // changed meanwhile.
    QCoro::Task<bool> readPrinterDetails();

    void handleText(QzSocket* socket, const QString& text);
    void handleClosed(QzSocket* socket);
    // Forgets the current socket (aborting it) without the "closed" notice.
    void dropSocket();
    void failAllPending(const QString& reason);
    // Drops what is known of the current connection (the printers' details).
    void forgetConnection();
    void announceGone();
    void settle(
        const std::string& uid, std::optional<Json> result, const QString& error, bool timedOut = false);
    std::optional<QString> readCertificate() const;
    QByteArray sign(const std::vector<std::string_view>& parts) const;

    Options m_options;
    QPointer<QzSocket> m_socket;
    bool m_socketOpen = false;
    bool m_announced = false; // connectedChanged(true) was sent for the current socket
    QString m_version;
    std::map<std::string, Pending> m_pending;
    QTimer m_keepAlive;
    std::optional<QFuture<bool>> m_pendingConnect;
    bool m_lastConnectNotTrusted = false;
    // Printer details of the current connection: every printer listed or asked for, with its
    // resolution; dropped with the connection.
    std::map<QString, std::optional<int>> m_densities;
    std::optional<QFuture<bool>> m_detailCall;
    quint64 m_connectionSerial = 0; // counts sockets gone, so that a late answer is not kept
};

} // namespace tessaly
