#pragma once

#include <deque>
#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpSocket;

namespace tessaly {

// The WebSocket connection (RFC 6455, "ws://" on loopback) the print-service client talks over.
// A job's message holds a whole PDF as Base64: it is given in pieces that stay shared with the
// caller, and written as the connection drains, a fragment of a few hundred kilobytes at a time
// (framed and masked on the way), so that sending it copies nothing of its size. Incoming
// messages are short and are read whole.
class QzSocket : public QObject {
    Q_OBJECT
public:
    explicit QzSocket(QObject* parent = nullptr);
    ~QzSocket() override;

    // A message longer than this closes the connection (1009, too big).
    void setMaxIncomingMessageBytes(qint64 bytes) { m_maxIncoming = bytes; }
    void open(const QUrl& url);
    // Connecting (also while the upgrade is under way), connected, closing or unconnected.
    QAbstractSocket::SocketState state() const;
    // Queues one text message: the UTF-8 pieces joined, in order. Ignored unless connected.
    void sendText(QList<QByteArray> pieces);
    // Ends the connection with a closing handshake; disconnected() follows once the peer has
    // answered and hung up. Messages not yet written are dropped.
    void close(quint16 code = 1000, const QString& reason = {});
    // Drops the connection at once, without disconnected().
    void abort();
    // The bytes of queued messages not yet handed to the system.
    qint64 pendingBytes() const;

Q_SIGNALS:
    void connected();
    // The connection, once up, is gone.
    void disconnected();
    // The connection could not be made or upgraded.
    void errorOccurred(const QString& reason);
    void textMessageReceived(const QString& text);
    void binaryMessageReceived(const QByteArray& data);

private:
    enum class Phase { Idle, Connecting, Open, Closing, Closed };
    struct Outgoing {
        QList<QByteArray> pieces;
        qsizetype piece = 0;
        qsizetype offset = 0;
        qint64 left = 0;
        bool started = false;
    };

    void onTcpConnected();
    void onReadyRead();
    void onDisconnected();
    void readUpgrade();
    void readFrames();
    // False when the frame ended the connection.
    bool handleFrame(int opcode, bool final, QByteArray payload);
    void deliver(int opcode, const QByteArray& message);
    void fail(quint16 code, const QString& reason);
    void pump();
    void writeFragment(Outgoing& message);
    QByteArray controlFrame(int opcode, const QByteArray& payload) const;

    QTcpSocket* m_tcp = nullptr;
    Phase m_phase = Phase::Idle;
    QByteArray m_key; // the upgrade's Sec-WebSocket-Key
    QByteArray m_in; // bytes read and not yet taken
    QByteArray m_message; // a fragmented message so far
    int m_messageOpcode = 0; // 0: none under way
    qint64 m_maxIncoming = 16 * 1024 * 1024;
    std::deque<Outgoing> m_outgoing;
    std::deque<QByteArray> m_control; // framed, written before the next fragment
    bool m_closeSent = false;
    bool m_wasOpen = false;
};

} // namespace tessaly
