#pragma once

#include "host/Json.h"

#include <memory>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

namespace tessaly::sim {

struct PrintSimOptions {
    quint16 port = 8182; // 0: any free port
    QStringList printers;
    QString outputDir;
    // Also writes a PNG of each job's first page, rendered at the job's density.
    bool render = false;

    // Fault injection.
    QMap<QString, QString> failingPrinters; // printer name -> error text of its replies
    int jobDelayMs = 0; // wait before answering each "print"
    QMap<QString, int> printerDelayMs; // per printer, instead of jobDelayMs
    bool junkBeforeReply = false; // before each reply: a non-JSON frame, a binary frame, a stray uid
    bool closeDuringJob = false; // hang up instead of answering a "print"
    bool badFrameOnPrint = false; // answer a "print" with a frame that is not the protocol's
    bool neverAnswer = false; // read everything, answer nothing
    bool neverAnswerPrint = false; // answer everything but "print"
    bool singleNameFind = false; // answer "printers.find" with the first name alone, not a list
    qint64 timestampWindowMs = 15 * 60 * 1000;
};

// One job the stand-in took.
struct TakenJob {
    QString printer;
    int number = 0;
    QString pdfPath;
    QString pngPath; // empty without rendering
    Json options;
};

// A stand-in for the local print service, on loopback. It speaks the service's protocol as
// strictly as the service does: "getVersion" is answered unsigned; every other call needs the
// certificate message first and a valid signature by that certificate's key over the compact
// JSON of the received call, params and timestamp, in received order, and a timestamp within
// the window; otherwise it answers "Request blocked".
class PrintSimServer : public QObject {
    Q_OBJECT
public:
    explicit PrintSimServer(PrintSimOptions options, QObject* parent = nullptr);
    ~PrintSimServer() override;

    // Throws Error when the port cannot be taken.
    void start();
    quint16 port() const;
    QString endpoint() const; // "ws://127.0.0.1:PORT"

    PrintSimOptions& options() { return m_options; }

    // Everything received, in order, as parsed (non-JSON frames as their text).
    const QList<Json>& received() const { return m_received; }
    const QList<TakenJob>& jobs() const { return m_jobs; }
    int connectionCount() const { return m_connectionCount; }
    int blockedCount() const { return m_blockedCount; }
    int pingCount() const { return m_pingCount; }
    // Close code the last client that left gave (0 before any left).
    int lastCloseCode() const { return m_lastCloseCode; }
    // Closes every client connection (the service going away).
    void closeAll();

    static inline const QString kVersion = QStringLiteral("2.2.4");
    static inline const QString kBlocked = QStringLiteral("Request blocked");

Q_SIGNALS:
    void messageReceived(const Json& message);
    void jobTaken(const QString& printer, const QString& pdfPath);

private:
    struct Peer;

    void onNewConnection();
    void onText(QWebSocket* socket, const QString& text);
    void handleCall(QWebSocket* socket, const Json& message);
    void handlePrint(QWebSocket* socket, const std::string& uid, const Json& params);
    // Why a signed call is refused; empty when it may run.
    QString checkSigned(const Peer& peer, const Json& message) const;
    void reply(QWebSocket* socket, const std::string& uid, const Json* result, const QString& error = {});

    PrintSimOptions m_options;
    std::unique_ptr<QWebSocketServer> m_server;
    QMap<QWebSocket*, std::shared_ptr<Peer>> m_peers;
    QList<Json> m_received;
    QList<TakenJob> m_jobs;
    int m_connectionCount = 0;
    int m_blockedCount = 0;
    int m_pingCount = 0;
    int m_lastCloseCode = 0;
};

// Verifies an RSASSA-PKCS1-v1_5 signature (Base64) over the lower-case hex SHA-256 of `text`,
// with the public key of the PEM certificate and the named hash ("SHA512", "SHA256", "SHA1").
// Empty on success, else why not.
QString verifySignature(const QByteArray& certificatePem, const std::string& text,
    const QByteArray& signatureBase64, const QString& algorithm);

} // namespace tessaly::sim
