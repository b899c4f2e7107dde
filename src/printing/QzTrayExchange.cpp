// Calls over the print service's connection: each request written (signed with the
// installation's key where the service acts on it) and matched with its reply by uid.
#include "QzTrayClient.h"

#include "host/Error.h"
#include "PrintingLog.h"
#include "QzMessages.h"

#include <QCoroFuture>
#include <QFile>
#include <QPromise>

namespace tessaly {

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

namespace {
// Turns a named call into one text message and a reply to wait for. call() makes the params' text,
// callWithText() signs it and builds the message around it, and exchange() files a promise in
// m_pending under the uid before the message goes to the socket; the handshake enters at
// exchange() directly. The waiting coroutine then depends on settle(), reached from handleText(),
// from the call's timer or from failAllPending() once the socket is gone. All of it runs on the
// client's own thread, so m_pending needs no lock.
const QString kIncompatible = QStringLiteral("Connected to incompatible QZ Tray version");
}

QCoro::Task<Json> QzTrayClient::call(
    std::string name, std::optional<Json> params, bool sign, std::optional<std::chrono::milliseconds> timeout)
{
    // Stays empty for a call without params, which differs from one with an empty object:
    // "printers.detail" passes none, "printers.find" passes an object.
    std::optional<QList<QByteArray>> text;
    if (params)
        text = QList<QByteArray> {QByteArray::fromStdString(qz::compactText(*params))};
    // From here on only their text is needed.
    params.reset();
    QCoro::Task<Json> reply = callWithText(std::move(name), std::move(text), sign, timeout);
    co_return co_await reply;
}

QCoro::Task<Json> QzTrayClient::callWithText(std::string name, std::optional<QList<QByteArray>> params, bool sign,
    std::optional<std::chrono::milliseconds> timeout)
{
    // Taken once, because the signed text and the message must carry the same time.
    const qint64 timestamp = qz::nowMillis();
    QByteArray signature;
    if (sign) {
        try {
            // Only the head and tail around the params are taken from here.
            const std::string present;
            const qz::TextToSignParts parts = qz::textToSignParts(name, params ? &present : nullptr, timestamp);
            std::vector<std::string_view> pieces {parts.head};
            if (params) {
                for (const QByteArray& piece : std::as_const(*params))
                    pieces.emplace_back(piece.constData(), size_t(piece.size()));
            }
            pieces.emplace_back(parts.tail);
            // The pieces are views into parts and params, so both must outlive this call. The bool
            // parameter hides the method's name, hence this->.
            signature = this->sign(pieces);
        } catch (...) {
            qCCritical(
                lcPrinting, "QZ signing failed: %s", qUtf8Printable(errorMessage(std::current_exception())));
            throw Error(kSignFailed);
        }
    }
    const std::string uid = freshUid();
    const qz::RequestTextParts parts
        = qz::requestTextParts(name, params.has_value(), signature, timestamp, uid, qz::screenCentre());
    QList<QByteArray> message {QByteArray::fromStdString(parts.head)};
    if (params)
        message += *params;
    message.append(QByteArray::fromStdString(parts.tail));
    params.reset();
    QCoro::Task<Json> reply = exchange(uid, std::move(message), timeout);
    co_return co_await reply;
}

std::string QzTrayClient::freshUid() const
{
    std::string uid = qz::makeUid();
    // m_pending.emplace() keeps an existing entry, so a call with a duplicate uid would have its
    // promise dropped.
    while (m_pending.count(uid) > 0)
        uid = qz::makeUid();
    return uid;
}

QCoro::Task<Json> QzTrayClient::exchange(
    std::string uid, QList<QByteArray> pieces, std::optional<std::chrono::milliseconds> timeout)
{
    // sendText() ignores a message unless connected, and a call without a timeout would then wait
    // until the connection is dropped.
    if (!m_socket || !m_socketOpen || m_socket->state() != QAbstractSocket::ConnectedState)
        throw Error(QStringLiteral("Not connected to QZ Tray"));

    Pending pending;
    pending.promise = std::make_shared<QPromise<Json>>();
    pending.promise->start();
    QFuture<Json> reply = pending.promise->future();
    if (timeout) {
        pending.timer = new QTimer(this);
        pending.timer->setSingleShot(true);
        // A timeout of 20000 ms gives 20, hence "within 20 seconds". handshake() recognises a
        // time-out by the start of this text, so the two must change together.
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(*timeout).count();
        connect(pending.timer, &QTimer::timeout, this, [this, uid, seconds] {
            settle(uid, std::nullopt, QStringLiteral("No answer from QZ Tray within %1 seconds").arg(seconds),
                true);
        });
        pending.timer->start(*timeout);
    }
    // Filed before sending, so that whatever ends the call can find it.
    m_pending.emplace(uid, pending);
    m_socket->sendText(std::move(pieces));
    co_return co_await reply;
}

void QzTrayClient::handleText(QzSocket* socket, const QString& text)
{
    if (socket != m_socket)
        return;
    qz::IncomingFrame frame = qz::readFrame(text.toUtf8());
    switch (frame.kind) {
    case qz::IncomingFrame::Kind::Reply:
        if (frame.error)
            settle(frame.uid, std::nullopt, *frame.error);
        else
            settle(frame.uid, std::move(frame.result), {});
        return;
    case qz::IncomingFrame::Kind::Notice:
        return; // an event notice; none is subscribed to
    case qz::IncomingFrame::Kind::NotObject:
        // Anything but a JSON object carries neither uid nor type: not the service's protocol.
        qCWarning(lcPrinting, "QZ Tray sent a frame that is not a JSON object - closing the connection");
        // Calls in flight are not failed here: they end when disconnected() leads to
        // handleClosed(), or earlier by their own timers.
        socket->close(4003, kIncompatible);
        return;
    case qz::IncomingFrame::Kind::Unknown:
        break;
    }
    qCWarning(lcPrinting, "QZ Tray sent a message without uid or type - closing the connection");
    socket->close(4003, kIncompatible);
}

void QzTrayClient::settle(
    const std::string& uid, std::optional<Json> result, const QString& error, bool timedOut)
{
    auto it = m_pending.find(uid);
    if (it == m_pending.end())
        return; // a reply nobody waits for (any more)
    // A copy, since erasing the entry destroys the original; with the entry gone, a late reply or
    // timer finds nothing to settle twice.
    const Pending pending = it->second;
    m_pending.erase(it);
    if (pending.timer) {
        pending.timer->stop();
        // Deleted later because this may be running inside the timer's own timeout signal.
        pending.timer->deleteLater();
    }
    // A time-out gets its own type, so that a caller can tell an unknown outcome from a reported
    // error.
    if (result)
        pending.promise->addResult(std::move(*result));
    else if (timedOut)
        pending.promise->setException(std::make_exception_ptr(NoAnswer(error)));
    else
        pending.promise->setException(std::make_exception_ptr(Error(error)));
    pending.promise->finish();
}

void QzTrayClient::failAllPending(const QString& reason)
{
    // The uids are copied first because settle() erases from the map being walked.
    std::vector<std::string> uids;
    for (const auto& [uid, pending] : m_pending)
        uids.push_back(uid);
    for (const std::string& uid : uids)
        settle(uid, std::nullopt, reason);
}

QByteArray QzTrayClient::sign(const std::vector<std::string_view>& parts) const
{
    // A failure here reaches the caller of a signed request as kSignFailed; the file and reason go
    // to the log.
    QFile file(m_options.signingKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(m_options.signingKeyFile, file.errorString()));
    return qz::signText(parts, file.readAll());
}

} // namespace tessaly
