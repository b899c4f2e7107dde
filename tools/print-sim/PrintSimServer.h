#pragma once

#include "host/Json.h"

#include <memory>
#include <optional>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QWebSocket;
class QWebSocketServer;

namespace tessaly::sim {

struct PrintSimOptions {
    quint16 port = 8182; // 0: any free port
    QStringList printers;
    // Each printer's "density" in "printers.detail" (its resolution in dpi), written as given:
    // a printer not here reports -1 (none known, as the service writes it), and a null value
    // leaves the member out.
    QMap<QString, Json> printerDensities;
    QString outputDir;
    // Also writes a PNG of each job's first page on the paper it was printed on, at the job's
    // density.
    bool render = false;

    // PEM certificate files the service trusts, read when each connection starts. A connection
    // presenting any other certificate (or none) is blocked: an error reply, then the socket
    // closed, as when the person blocks it in the service's prompt.
    QStringList trustedCertificateFiles;
    bool trustAnyCertificate = false; // the demo's setting: every certificate (and none) allowed
    int certificatePromptMs = 0; // the certificate is answered this late (a prompt left open)
    // Without traffic (the keep-alive counts) for this long, the service closes the connection.
    int idleCloseMs = 300 * 1000;
    // Every call is answered this much later; with `overtake`, every other call three times as
    // late, so that later calls' replies overtake earlier ones.
    int callDelayMs = 0;
    bool overtake = false;

    // Fault injection.
    QMap<QString, QString> failingPrinters; // printer name -> error text of its replies
    int jobDelayMs = 0; // wait before answering each "print"
    QMap<QString, int> printerDelayMs; // per printer, instead of jobDelayMs
    bool junkBeforeReply = false; // before each reply: a binary frame, a stray uid, an event notice
    bool closeDuringJob = false; // hang up instead of answering a "print"
    QStringList hangingPrinters; // their jobs are read and never answered (the rest goes on)
    QStringList droppingPrinters; // a job for one of them hangs up the connection, once per job
    QString badFrameOnPrint; // answer a "print" with this frame (not the protocol's); empty: off
    bool neverAnswer = false; // read everything, answer nothing
    bool neverAnswerPrint = false; // answer everything but "print"
    bool singleNameFind = false; // answer "printers.find" with the first name alone, not a list
    QString detailError; // answer "printers.detail" with this error; empty: off
    qint64 timestampWindowMs = 15 * 60 * 1000;
};

// One job the stand-in took.
struct TakenJob {
    QString printer; // the printer's own name
    QString requested; // the name the request gave, matched to `printer` as the service does
    int number = 0;
    QString pdfPath;
    QString pngPath; // empty without rendering
    Json options;
    QByteArray pdf;
    // What it was printed on, in millimetres: the size given (width and height), else the PDF's
    // own page size, or the default paper when the size lacks a side.
    QSizeF paperMm;
    bool onDefaultPaper = false; // scaled down onto the default paper
    // The page carries /Rotate 90 or 270 and the job no orientation (or another than
    // "portrait"): the service turns the page back upright and prints it as defined (its media
    // box) onto the paper, scaled to fit (a 62 × 100 mm page on 100 × 62 mm paper: about 62 %,
    // in a corner). With "portrait" the page is printed as a viewer shows it, scaled to fit.
    bool turnedBack = false;
};

// A stand-in for the local print service, on loopback. It speaks the service's protocol as
// strictly as the service does: "getVersion" is answered unsigned; the certificate message is
// answered only for a trusted certificate (else blocked and the socket closed); every other
// call needs that certificate first and a valid signature by its key over the compact JSON of
// the received call, params and timestamp, in received order, and a timestamp within the
// window; otherwise it answers "Request blocked". Jobs must carry a PDF. Requests the client
// must never send (no uid, no options, raw data, no copies) are refused and noted.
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
    // Jobs (as the printer names requested) that arrived, answered or not, in order.
    const QStringList& jobRequests() const { return m_jobRequests; }
    // Close code the last client that left gave (0 before any left).
    int lastCloseCode() const { return m_lastCloseCode; }
    // Connections blocked for their certificate.
    int untrustedCount() const { return m_untrustedCount; }
    // Requests the client must never send, each with why.
    const QStringList& violations() const { return m_violations; }
    // The printer a name means, as the service matches it: ignoring case, the exact name,
    // else the last one the name begins, else the last one containing it ("" matches all).
    std::optional<QString> matchPrinter(const QString& name) const;
    // Closes every client connection (the service going away).
    void closeAll();

    static inline const QString kVersion = QStringLiteral("2.2.6");
    static inline const QString kBlocked = QStringLiteral("Request blocked");
    static inline const QString kBlockedByClient = QStringLiteral("Connection blocked by client");
    static inline const QString kNoPrinter = QStringLiteral("Specified printer could not be found.");
    static inline const QString kEmptyData = QStringLiteral("Print data is empty");
    static inline const QString kNotPdf
        = QStringLiteral("Cannot parse the data as a PDF file: Header doesn't contain versioninfo");

Q_SIGNALS:
    void messageReceived(const Json& message);
    void jobTaken(const QString& printer, const QString& pdfPath);
    // A job the stand-in will never answer (hang), or hung up on (drop).
    void jobLeftUnanswered(const QString& printer, const QString& how);
    // A client connection ended, with the close code the client gave (1006: none).
    void clientLeft(int closeCode);

private:
    struct Peer;

    void onNewConnection();
    void onText(QWebSocket* socket, const QString& text);
    void handleMessage(QWebSocket* socket, const Json& message);
    void handleCertificate(QWebSocket* socket, const Json& message);
    void handleCall(QWebSocket* socket, const Json& message);
    // The reason a job is refused as never to be sent by the client; empty when it is not.
    QString violationOf(const Json& params) const;
    void noteViolation(const QString& what);
    void handlePrint(QWebSocket* socket, const std::string& uid, const Json& params);
    // The "printers.detail" answer: {name, driver, connection, default, density} per printer.
    Json printerDetails() const;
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
    int m_untrustedCount = 0;
    QStringList m_violations;
    QStringList m_jobRequests;
};

// Verifies an RSASSA-PKCS1-v1_5 signature (Base64) over the lower-case hex SHA-256 of `text`,
// with the public key of the PEM certificate and the named hash ("SHA512", "SHA256", "SHA1").
// Empty on success, else why not.
QString verifySignature(const QByteArray& certificatePem, const std::string& text,
    const QByteArray& signatureBase64, const QString& algorithm);

} // namespace tessaly::sim
