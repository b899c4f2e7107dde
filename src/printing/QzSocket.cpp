/*
 * Speaks the client side of the WebSocket protocol over a QTcpSocket: one HTTP upgrade, then
 * masked frames out and parsed frames in. m_phase steers everything, running from Idle through
 * Connecting, Open and Closing to Closed, and it never returns to Idle, so an object serves one
 * connection. Outgoing messages queue in m_outgoing and control frames in m_control; pump() drains
 * both whenever something is queued or the TCP socket reports written bytes. Incoming bytes gather
 * in m_in, which readUpgrade() and then readFrames() consume, and handleFrame() joins fragments
 * before deliver() emits the message.
 */
#include "QzSocket.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>
#include <utility>

namespace tessaly {

namespace {

// Fragments of a long message (the size Qt's own WebSocket sends); the system is handed at most
// about kHighWater bytes at a time. A badge of a few hundred kilobytes goes as one frame, in one
// write.
constexpr qint64 kFragmentBytes = 512 * 1024;
// pump() compares this with the bytes still waiting before it writes, so the buffer can pass the
// mark by one fragment.
constexpr qint64 kHighWater = 1024 * 1024;
// The service's answer to the upgrade is a few hundred bytes.
constexpr qsizetype kMaxUpgradeAnswer = 16 * 1024;

// Zero also serves as "no message in progress" in m_messageOpcode, which works because kText and
// kBinary are not zero.
constexpr int kContinuation = 0x0;
constexpr int kText = 0x1;
constexpr int kBinary = 0x2;
// From 0x8 up the opcodes are control frames, which may come between the fragments of a message.
constexpr int kClose = 0x8;
constexpr int kPing = 0x9;
constexpr int kPong = 0xA;

constexpr quint16 kProtocolError = 1002;
constexpr quint16 kTooBig = 1009;

// The answer must hold this digest of our own key, which proves that the peer understood the
// upgrade and is not replaying some other HTTP answer.
QByteArray acceptFor(const QByteArray& key)
{
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

// The value of an answer's header (case-insensitive name), trimmed; empty when missing.
QByteArray headerValue(const QList<QByteArray>& lines, const QByteArray& name)
{
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        // The status line "HTTP/1.1 101 Switching Protocols" has no colon and is passed over. Only
        // the first colon splits, so a value may contain more of them; trimming also removes the
        // carriage return left by splitting at line feeds.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Writes the head of a client frame, 6, 8 or 14 bytes long: flags and opcode, the length with the
// mask bit 0x80 set, and the four mask bytes. A length of 200 becomes the marker 126 and the bytes
// 0x00 0xC8; a full fragment of 524288 exceeds 0xffff and takes the marker 127 with eight bytes,
// highest first.
void appendHeader(QByteArray& frame, int opcode, bool final, qint64 length, quint32 mask)
{
    frame.append(char((final ? 0x80 : 0) | opcode));
    if (length < 126) {
        frame.append(char(0x80 | length));
    } else if (length <= 0xffff) {
        frame.append(char(0x80 | 126));
        frame.append(char(length >> 8)).append(char(length & 0xff));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(length) >> shift) & 0xff));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(char((mask >> shift) & 0xff));
}

// A close frame's payload: the code, then as much of the reason as a control frame holds.
QByteArray closePayload(quint16 code, const QString& reason)
{
    QByteArray payload;
    payload.append(char(code >> 8)).append(char(code & 0xff));
    // A control frame holds at most 125 bytes, and the code takes two of them.
    payload.append(reason.toUtf8().left(123));
    return payload;
}

// XORs `data` with the frame's mask, starting at byte `at` of the payload.
void applyMask(char* data, qsizetype length, quint32 mask, qint64 at)
{
    // The mask bytes are used in the order they stand in the frame, highest first. XOR undoes
    // itself, so the same function masks outgoing and unmasks incoming payloads.
    const unsigned char key[4] = {uchar(mask >> 24), uchar(mask >> 16), uchar(mask >> 8), uchar(mask)};
    for (qsizetype i = 0; i < length; ++i)
        data[i] = char(data[i] ^ key[(at + i) & 3]);
}

} // namespace

QzSocket::QzSocket(QObject* parent)
    : QObject(parent)
    , m_tcp(new QTcpSocket(this))
{
    connect(m_tcp, &QTcpSocket::connected, this, &QzSocket::onTcpConnected);
    connect(m_tcp, &QTcpSocket::readyRead, this, &QzSocket::onReadyRead);
    connect(m_tcp, &QTcpSocket::bytesWritten, this, &QzSocket::pump);
    connect(m_tcp, &QTcpSocket::disconnected, this, &QzSocket::onDisconnected);
    // Errors are reported only until the upgrade succeeds; a later loss shows up through
    // onDisconnected(). The phase changes before the signal, so a handler that asks state()
    // already sees the socket as unconnected.
    connect(m_tcp, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_phase == Phase::Connecting) {
            m_phase = Phase::Closed;
            Q_EMIT errorOccurred(m_tcp->errorString());
        }
    });
}

QzSocket::~QzSocket()
{
    // Aborting can make m_tcp emit disconnected; without cutting the connections first,
    // onDisconnected() would run on an object that is being destroyed.
    m_tcp->disconnect(this);
    m_tcp->abort();
}

void QzSocket::open(const QUrl& url)
{
    if (m_phase != Phase::Idle)
        return;
    m_phase = Phase::Connecting;
    QByteArray nonce(16, Qt::Uninitialized);
    // The 16 bytes are filled as four 32-bit numbers, so none stays uninitialised. The Base64 form
    // is kept in m_key for checking the answer.
    QRandomGenerator::global()->generate(
        reinterpret_cast<quint32*>(nonce.data()), reinterpret_cast<quint32*>(nonce.data() + nonce.size()));
    m_key = nonce.toBase64();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const int port = url.port(80);
    // m_in holds the outgoing request until TCP connects. onTcpConnected() must empty it then,
    // because onReadyRead() appends the answer to the same buffer.
    m_in = "GET " + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toLatin1() + ':'
        + QByteArray::number(port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
        + m_key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    m_tcp->connectToHost(url.host(), quint16(port));
}

void QzSocket::onTcpConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    m_tcp->write(m_in); // the upgrade request, kept there by open()
    m_in.clear();
}

QAbstractSocket::SocketState QzSocket::state() const
{
    switch (m_phase) {
    case Phase::Connecting:
        // Connecting covers the upgrade as well, so the state stays ConnectingState after TCP is
        // up, until the answer has been accepted.
        return m_tcp->state() == QAbstractSocket::HostLookupState ? QAbstractSocket::HostLookupState
                                                                  : QAbstractSocket::ConnectingState;
    case Phase::Open:
        return QAbstractSocket::ConnectedState;
    case Phase::Closing:
        return QAbstractSocket::ClosingState;
    case Phase::Idle:
    case Phase::Closed:
        break;
    }
    return QAbstractSocket::UnconnectedState;
}

// Queues one text message, whose payload is the pieces in order. Outside Open the message is
// dropped without a signal. An empty list is still sent, as a single empty final frame.
void QzSocket::sendText(QList<QByteArray> pieces)
{
    if (m_phase != Phase::Open)
        return;
    Outgoing message;
    for (const QByteArray& piece : std::as_const(pieces))
        message.left += piece.size();
    message.pieces = std::move(pieces);
    m_outgoing.push_back(std::move(message));
    pump();
}

qint64 QzSocket::pendingBytes() const
{
    // Counts payload not yet framed; what m_tcp still buffers is not included.
    qint64 bytes = 0;
    for (const Outgoing& message : m_outgoing)
        bytes += message.left;
    return bytes;
}

void QzSocket::close(quint16 code, const QString& reason)
{
    if (m_phase == Phase::Connecting) {
        abort();
        return;
    }
    if (m_phase != Phase::Open)
        return;
    m_phase = Phase::Closing;
    // Unsent messages are dropped, even one that is partly out: a close frame may follow any
    // fragment.
    m_outgoing.clear();
    m_control.push_back(controlFrame(kClose, closePayload(code, reason)));
    m_closeSent = true;
    pump();
    m_tcp->flush();
}

// Drops the connection at once and silently: with the signals of m_tcp cut first, neither
// disconnected() nor errorOccurred() follows. close() takes this way too while still connecting.
void QzSocket::abort()
{
    m_phase = Phase::Closed;
    m_outgoing.clear();
    m_control.clear();
    m_tcp->disconnect(this);
    m_tcp->abort();
}

void QzSocket::onReadyRead()
{
    m_in += m_tcp->readAll();
    // Two separate checks instead of an else: readUpgrade() can switch to Open with the first
    // frames already in m_in, and they must be read in this same call.
    if (m_phase == Phase::Connecting)
        readUpgrade();
    if (m_phase == Phase::Open || m_phase == Phase::Closing)
        readFrames();
}

void QzSocket::readUpgrade()
{
    const qsizetype end = m_in.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_in.size() > kMaxUpgradeAnswer)
            fail(0, QStringLiteral("the WebSocket upgrade answer is too long"));
        return;
    }
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    // Removes the answer with its blank line and keeps whatever follows, which already belongs to
    // the first frame.
    m_in.remove(0, end + 4);
    const QByteArray status = lines.value(0).trimmed();
    const QList<QByteArray> words = status.split(' ');
    if (words.size() < 2 || !words[0].startsWith("HTTP/") || words[1] != "101") {
        fail(0, QStringLiteral("the WebSocket upgrade was refused: %1").arg(QString::fromLatin1(status)));
        return;
    }
    // "Connection" is searched rather than compared because it may be a list such as "keep-alive,
    // Upgrade".
    const bool upgraded = headerValue(lines, "Upgrade").compare("websocket", Qt::CaseInsensitive) == 0
        && headerValue(lines, "Connection").toLower().contains("upgrade")
        && headerValue(lines, "Sec-WebSocket-Accept") == acceptFor(m_key);
    if (!upgraded) {
        fail(0, QStringLiteral("the WebSocket upgrade answer is not valid"));
        return;
    }
    m_phase = Phase::Open;
    m_wasOpen = true;
    Q_EMIT connected();
}

void QzSocket::readFrames()
{
    // A handler may close or abort the connection (or delete it later): stop reading then.
    while (m_phase == Phase::Open || m_phase == Phase::Closing) {
        // An incomplete frame is left in m_in untouched, and its head is parsed again when more
        // bytes arrive.
        if (m_in.size() < 2)
            return;
        // Points into m_in, so it is valid only until m_in changes; the mask is therefore read
        // before the frame is removed, and each fail(), which clears m_in, is followed by a
        // return.
        const auto* bytes = reinterpret_cast<const uchar*>(m_in.constData());
        const bool final = bytes[0] & 0x80;
        const int opcode = bytes[0] & 0x0f;
        const bool masked = bytes[1] & 0x80;
        if (bytes[0] & 0x70) {
            fail(kProtocolError, QStringLiteral("reserved bits set"));
            return;
        }
        qsizetype header = 2;
        quint64 length = bytes[1] & 0x7f;
        // Up to 125 the value is the length itself. The bytes 0x81 0x7E 0x01 0x00 start a final
        // text frame with a payload of 256 bytes and a head of 4.
        if (length == 126) {
            if (m_in.size() < 4)
                return;
            length = qFromBigEndian<quint16>(bytes + 2);
            header = 4;
        } else if (length == 127) {
            if (m_in.size() < 10)
                return;
            length = qFromBigEndian<quint64>(bytes + 2);
            header = 10;
        }
        if (opcode >= 0x8 && (length > 125 || !final)) {
            fail(kProtocolError, QStringLiteral("a control frame that is too long or fragmented"));
            return;
        }
        // The length is tested alone first, since a 64-bit length near the maximum would wrap
        // around in the sum. The sum limits a fragmented message as a whole, before its payload
        // has arrived.
        if (length > quint64(m_maxIncoming) || quint64(m_message.size()) + length > quint64(m_maxIncoming)) {
            fail(kTooBig, QStringLiteral("message too long"));
            return;
        }
        const qsizetype maskAt = header;
        if (masked)
            header += 4;
        if (quint64(m_in.size()) < quint64(header) + length)
            return;
        QByteArray payload = m_in.mid(header, qsizetype(length));
        if (masked) {
            const quint32 mask = qFromBigEndian<quint32>(bytes + maskAt);
            applyMask(payload.data(), payload.size(), mask, 0);
        }
        m_in.remove(0, header + qsizetype(length));
        if (!handleFrame(opcode, final, std::move(payload)))
            return;
    }
}

// Returns false when reading must stop, after a close or a failure.
bool QzSocket::handleFrame(int opcode, bool final, QByteArray payload)
{
    switch (opcode) {
    case kText:
    case kBinary:
        if (m_messageOpcode != 0) {
            fail(kProtocolError, QStringLiteral("a new message before the last one ended"));
            return false;
        }
        if (final) {
            deliver(opcode, payload);
        } else {
            m_messageOpcode = opcode;
            m_message = std::move(payload);
        }
        return true;
    case kContinuation:
        if (m_messageOpcode == 0) {
            fail(kProtocolError, QStringLiteral("a continuation without a message"));
            return false;
        }
        m_message += payload;
        if (final) {
            const int messageOpcode = m_messageOpcode;
            // The assembly state is reset before delivery, because the handler of the emitted
            // signal may call back into this object.
            const QByteArray message = std::exchange(m_message, QByteArray());
            m_messageOpcode = 0;
            deliver(messageOpcode, message);
        }
        return true;
    case kPing:
        // Once our close frame is queued nothing may follow it, so a ping is then left unanswered.
        if (m_phase == Phase::Open) {
            m_control.push_back(controlFrame(kPong, payload));
            pump();
        }
        return true;
    case kPong:
        return true;
    case kClose:
        // The peer's close: answered with its code (when it gave one); the peer then hangs up,
        // and is helped to by our side closing too once the answer is out.
        if (!m_closeSent) {
            m_closeSent = true;
            m_outgoing.clear();
            m_control.push_back(controlFrame(kClose, payload.left(2)));
            m_phase = Phase::Closing;
            pump();
        }
        // Unlike abort(), this lets bytes already handed to m_tcp go out before the connection
        // ends.
        m_tcp->disconnectFromHost();
        return false;
    default:
        fail(kProtocolError, QStringLiteral("unknown opcode %1").arg(opcode));
        return false;
    }
}

void QzSocket::deliver(int opcode, const QByteArray& message)
{
    if (opcode == kText)
        Q_EMIT textMessageReceived(QString::fromUtf8(message));
    else
        Q_EMIT binaryMessageReceived(message);
}

// Ends the connection after an error. While connecting no close frame is possible, so `code` is
// ignored and errorOccurred() carries the reason; later the reason goes to the peer and the owner
// sees disconnected().
void QzSocket::fail(quint16 code, const QString& reason)
{
    if (m_phase == Phase::Connecting) {
        m_phase = Phase::Closed;
        m_tcp->abort();
        Q_EMIT errorOccurred(reason);
        return;
    }
    // A connection whose peer breaks the protocol is closed with the reason, then dropped.
    if (!m_closeSent && m_phase == Phase::Open && code != 0) {
        m_outgoing.clear();
        m_control.push_back(controlFrame(kClose, closePayload(code, reason)));
        m_closeSent = true;
        m_phase = Phase::Closing;
        pump();
    }
    m_in.clear();
    m_tcp->disconnectFromHost();
}

void QzSocket::onDisconnected()
{
    m_phase = Phase::Closed;
    m_outgoing.clear();
    m_control.clear();
    // A connection that never opened has been reported through errorOccurred() instead.
    if (m_wasOpen)
        Q_EMIT disconnected();
}

void QzSocket::pump()
{
    if (m_phase != Phase::Open && m_phase != Phase::Closing)
        return;
    while (m_tcp->bytesToWrite() < kHighWater) {
        // Control frames go first, so a pong or close waits for one fragment at most, not for a
        // whole message. They are still written after m_closeSent is set, as the close frame
        // itself is among them; messages are not.
        if (!m_control.empty()) {
            m_tcp->write(m_control.front());
            m_control.pop_front();
            continue;
        }
        if (m_outgoing.empty() || m_closeSent)
            return;
        writeFragment(m_outgoing.front());
        if (m_outgoing.front().left == 0)
            m_outgoing.pop_front();
    }
}

// Sends the next fragment of a message. With 1200000 bytes, three calls send 524288, 524288 and
// 151424 bytes; the first has opcode kText, the others kContinuation, and only the last is marked
// final.
void QzSocket::writeFragment(Outgoing& message)
{
    const qint64 length = std::min(message.left, kFragmentBytes);
    const bool final = length == message.left;
    const quint32 mask = QRandomGenerator::global()->generate();
    QByteArray frame;
    frame.reserve(14 + length);
    appendHeader(frame, message.started ? kContinuation : kText, final, length, mask);
    const qsizetype payloadAt = frame.size();
    qint64 copied = 0;
    while (copied < length) {
        const QByteArray& piece = message.pieces.at(message.piece);
        // Takes what the current piece still has, up to the fragment's end. An empty piece gives 0
        // bytes and is stepped over, and `piece` and `offset` carry the position into the next
        // fragment.
        const qint64 take = std::min(length - copied, qint64(piece.size() - message.offset));
        frame.append(piece.constData() + message.offset, qsizetype(take));
        copied += take;
        message.offset += take;
        if (message.offset == piece.size()) {
            ++message.piece;
            message.offset = 0;
        }
    }
    applyMask(frame.data() + payloadAt, qsizetype(length), mask, 0);
    message.left -= length;
    message.started = true;
    // Releases the pieces, which may be large, as soon as the last byte is copied; pump() then
    // removes the entry.
    if (message.left == 0)
        message.pieces.clear();
    m_tcp->write(frame);
}

// Builds a complete masked frame; callers keep the payload within 125 bytes, so the short length
// form applies.
QByteArray QzSocket::controlFrame(int opcode, const QByteArray& payload) const
{
    const quint32 mask = QRandomGenerator::global()->generate();
    QByteArray frame;
    appendHeader(frame, opcode, true, payload.size(), mask);
    const qsizetype at = frame.size();
    frame.append(payload);
    applyMask(frame.data() + at, payload.size(), mask, 0);
    return frame;
}

} // namespace tessaly
