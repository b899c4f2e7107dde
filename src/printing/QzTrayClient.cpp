#include "QzTrayClient.h"

#include "host/Config.h"
#include "host/Error.h"
#include "PrinterDensity.h"
#include "PrintingLog.h"
#include "QzMessages.h"

#include <algorithm>
#include <malloc.h>
#include <mutex>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QPromise>

namespace tessaly {

Q_LOGGING_CATEGORY(lcPrinting, "tessaly.printing")

// Every awaited task or future below is a named local: g++ 12 can destroy a temporary of a
// co_await expression twice.

namespace {

// Replies are short; anything far larger is not the service talking.
constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;

const QString kIncompatible = QStringLiteral("Connected to incompatible QZ Tray version");

// A failure that another pass would only repeat, and that may cost the person another prompt:
// it ends the connection attempt at once.
class FinalError : public Error {
public:
    using Error::Error;
};

} // namespace

QzTrayClient::Options QzTrayClient::optionsFrom(const Config& config, const QString& configDir)
{
    Options options;
    options.endpoints = config.qzEndpointTable();
    options.certificateFile = config.resolve(configDir, config.qzCertificateFile);
    options.signingKeyFile = config.resolve(configDir, config.qzSigningKeyFile);
    return options;
}

QzTrayClient::QzTrayClient(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Every job passes through a few fresh buffers of half a megabyte (its params' JSON, the
    // fragments written to the socket). Above glibc's default
    // threshold each is a new mapping whose pages fault in one by one, which cost more than all
    // the copying and hashing together; from the heap they reuse pages already there.
    static std::once_flag heapTuned;
    std::call_once(heapTuned, [] {
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    });
    m_keepAlive.setInterval(m_options.keepAliveInterval);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->sendText({QByteArrayLiteral("ping")});
        else
            m_keepAlive.stop();
    });
}

QzTrayClient::~QzTrayClient()
{
    if (m_socket) {
        m_socket->disconnect(this);
        // A normal closure where the socket can still say so; closeConnection() waits for it.
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->close();
        m_socket->abort();
    }
}

QCoro::Task<void> QzTrayClient::closeConnection(std::chrono::milliseconds wait)
{
    QPointer<QzSocket> socket = m_socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        co_return;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> closed = promise->future();
    auto done = std::make_shared<bool>(false);
    auto finish = [promise, done] {
        if (*done)
            return;
        *done = true;
        promise->finish();
    };
    // The socket as context: handleClosed() cuts the socket's connections to this object.
    connect(socket, &QzSocket::disconnected, socket, finish);
    QTimer::singleShot(wait, this, finish);
    socket->close();
    co_await closed;
}

bool QzTrayClient::isConnected() const
{
    if (!m_socket)
        return false;
    const auto state = m_socket->state();
    return state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState
        || state == QAbstractSocket::HostLookupState;
}

QFuture<bool> QzTrayClient::ensureConnected()
{
    if (m_pendingConnect)
        return *m_pendingConnect;
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    m_pendingConnect = future;
    runConnectAttempt(promise);
    return future;
}

QCoro::Task<void> QzTrayClient::runConnectAttempt(std::shared_ptr<QPromise<bool>> promise)
{
    QCoro::Task<bool> attempting = attempt();
    const bool connected = co_await attempting;
    m_pendingConnect.reset();
    promise->addResult(connected);
    promise->finish();
}

QCoro::Task<bool> QzTrayClient::attempt()
{
    if (isConnected())
        co_return true;
    m_lastConnectNotTrusted = false;
    QString failure;
    try {
        QCoro::Task<void> connecting = connectWithRetries();
        co_await connecting;
        qCInfo(lcPrinting, "QZ Tray connected");
        co_return true;
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (failure.contains(QLatin1String("already exists"))) {
        qCInfo(lcPrinting, "QZ Tray already connected");
        co_return true;
    }
    m_lastConnectNotTrusted = failure == kNotTrusted;
    qCWarning(lcPrinting, "QZ Tray not available: %s", qUtf8Printable(failure));
    co_return false;
}

QCoro::Task<void> QzTrayClient::connectWithRetries()
{
    if (m_socket) {
        switch (m_socket->state()) {
        case QAbstractSocket::ConnectedState:
            throw Error(QStringLiteral("An open connection with QZ Tray already exists"));
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            throw Error(QStringLiteral("The current connection attempt has not returned yet"));
        case QAbstractSocket::ClosingState:
            throw Error(QStringLiteral("Waiting for previous disconnect request to complete"));
        default:
            dropSocket();
        }
    }
    QString lastError;
    for (int pass = 0; pass <= m_options.retries; ++pass) {
        if (pass > 0) {
            QCoro::Task<void> pause = QCoro::sleepFor(m_options.retryDelay);
            co_await pause;
        }
        bool final = false;
        try {
            QCoro::Task<void> passing = runPass();
            co_await passing;
            co_return;
        } catch (const FinalError& e) {
            lastError = e.message();
            final = true;
        } catch (...) {
            lastError = errorMessage(std::current_exception());
        }
        dropSocket();
        if (final)
            break;
    }
    throw Error(lastError);
}

QCoro::Task<void> QzTrayClient::runPass()
{
    for (const QString& endpoint : std::as_const(m_options.endpoints)) {
        QCoro::Task<bool> opening = openSocket(QUrl(endpoint));
        if (!co_await opening)
            continue;
        // An error reply (or no reply) to the handshake fails the whole pass.
        QCoro::Task<void> shaking = handshake();
        co_await shaking;
        co_return;
    }
    throw Error(QStringLiteral("Unable to establish connection with QZ Tray"));
}

QCoro::Task<bool> QzTrayClient::openSocket(QUrl url)
{
    auto* socket = new QzSocket(this);
    socket->setMaxIncomingMessageBytes(kMaxIncomingMessageBytes);
    m_socket = socket;
    m_socketOpen = false;

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> opened = promise->future();
    auto settled = std::make_shared<bool>(false);
    auto settleOpen = [promise, settled](bool ok) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(ok);
        promise->finish();
    };
    connect(socket, &QzSocket::connected, this, [settleOpen] { settleOpen(true); });
    connect(socket, &QzSocket::errorOccurred, this, [settleOpen] { settleOpen(false); });
    connect(socket, &QzSocket::disconnected, this, [this, socket, settleOpen] {
        settleOpen(false);
        handleClosed(socket);
    });
    connect(socket, &QzSocket::textMessageReceived, this,
        [this, socket](const QString& text) { handleText(socket, text); });
    connect(socket, &QzSocket::binaryMessageReceived, this, [](const QByteArray& frame) {
        qCWarning(lcPrinting, "QZ Tray sent a binary frame of %lld bytes - ignored", qint64(frame.size()));
    });
    // A peer that accepts the connection but never completes the upgrade gets the handshake's time.
    QTimer::singleShot(m_options.handshakeTimeout, socket, [settleOpen] { settleOpen(false); });
    socket->open(url);

    const bool ok = co_await opened;
    if (m_socket != socket)
        co_return false;
    if (!ok) {
        dropSocket();
        co_return false;
    }
    m_socketOpen = true;
    m_keepAlive.start();
    co_return true;
}

QCoro::Task<void> QzTrayClient::handshake()
{
    std::optional<QString> certificate;
    try {
        certificate = readCertificate();
    } catch (...) {
        qCWarning(lcPrinting, "Failed to get certificate: %s",
            qUtf8Printable(errorMessage(std::current_exception())));
    }
    QCoro::Task<Json> versionCall
        = call(std::string("getVersion"), std::nullopt, false, m_options.handshakeTimeout);
    const Json version = co_await versionCall;
    m_version = qz::replyText(version);
    const std::string uid = freshUid();
    const Json message = qz::certificateMessage(certificate, qz::nowMillis(), uid, qz::screenCentre());
    // The answer may wait for the person to allow the certificate. Another connection meanwhile
    // would only queue another prompt, so neither a block nor a time-out here is retried.
    QString refusal;
    try {
        QCoro::Task<Json> certificateCall
            = exchange(uid, {QByteArray::fromStdString(dumpCompact(message))}, m_options.certificateTimeout);
        co_await certificateCall;
    } catch (...) {
        refusal = errorMessage(std::current_exception());
    }
    if (refusal.contains(kBlockedByClient, Qt::CaseInsensitive))
        throw FinalError(kNotTrusted);
    if (refusal.startsWith(QLatin1String("No answer from QZ Tray")))
        throw FinalError(refusal
            + QStringLiteral(" to the certificate (is its prompt to allow this application still open?)"));
    if (!refusal.isEmpty())
        throw Error(refusal);
    m_announced = true;
    Q_EMIT connectedChanged(true);
}

QCoro::Task<QStringList> QzTrayClient::listPrinters()
{
    QFuture<bool> connecting = ensureConnected();
    if (!co_await connecting)
        co_return {};
    Json result;
    try {
        QCoro::Task<Json> find = call(std::string("printers.find"), Json::object(), true, std::nullopt);
        result = co_await find;
    } catch (...) {
        qCCritical(lcPrinting, "Failed to list printers: %s",
            qUtf8Printable(errorMessage(std::current_exception())));
        co_return {};
    }
    co_return qz::printerNames(result);
}

QCoro::Task<bool> QzTrayClient::readPrinterDetails()
{
    if (m_detailCall) {
        QFuture<bool> running = *m_detailCall;
        co_return co_await running;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    m_detailCall = promise->future();
    const quint64 connection = m_connectionSerial;
    std::optional<Json> result;
    try {
        QCoro::Task<Json> detail
            = call(std::string("printers.detail"), std::nullopt, true, m_options.detailTimeout);
        result = co_await detail;
    } catch (...) {
        qCWarning(lcPrinting, "Failed to read the printers' details: %s",
            qUtf8Printable(errorMessage(std::current_exception())));
    }
    const bool kept = result && connection == m_connectionSerial;
    if (kept) {
        for (auto& [name, dpi] : qz::reportedDensities(*result))
            m_densities[name] = dpi;
    }
    m_detailCall.reset();
    promise->addResult(kept);
    promise->finish();
    co_return kept;
}

QCoro::Task<std::optional<int>> QzTrayClient::printerDpi(QString printerName)
{
    QCoro::Task<std::map<QString, std::optional<int>>> reading = printerDensities({printerName});
    const std::map<QString, std::optional<int>> densities = co_await reading;
    const auto it = densities.find(printerName);
    co_return it == densities.end() ? std::nullopt : it->second;
}

QCoro::Task<std::map<QString, std::optional<int>>> QzTrayClient::printerDensities(QStringList printerNames)
{
    // One answer lists every printer; a printer it left out (added since) costs one more call.
    const bool unknown = std::any_of(printerNames.cbegin(), printerNames.cend(),
        [this](const QString& name) { return m_densities.count(name) == 0; });
    if (unknown && isConnected()) {
        const quint64 connection = m_connectionSerial;
        QCoro::Task<bool> reading = readPrinterDetails();
        co_await reading;
        // Asked once on this connection, answered or not.
        if (connection == m_connectionSerial) {
            for (const QString& name : std::as_const(printerNames))
                m_densities.try_emplace(name, std::nullopt);
        }
    }
    // A copy: QCoro's co_return moves from an lvalue it is given, the member included.
    std::map<QString, std::optional<int>> known = m_densities;
    co_return known;
}

QCoro::Task<void> QzTrayClient::sendPrintJob(QString printerName, Json options, Json data)
{
    // The service would pick a printer of its own for a blank name.
    if (printerName.trimmed().isEmpty())
        throw Error(QStringLiteral("No printer name given"));
    Json printer = Json::object();
    printer["name"] = toStd(printerName);
    Json params = Json::object();
    params["printer"] = std::move(printer);
    params["options"] = qz::printOptions(options);
    params["data"] = std::move(data);
    QCoro::Task<Json> print = call(std::string("print"), std::move(params), true, m_options.printTimeout);
    co_await print;
}

QCoro::Task<void> QzTrayClient::sendPdfJob(QString printerName, Json options, QByteArray pdfBase64)
{
    if (printerName.trimmed().isEmpty())
        throw Error(QStringLiteral("No printer name given"));
    Json printer = Json::object();
    printer["name"] = toStd(printerName);
    std::optional<QList<QByteArray>> params = qz::pdfJobParamsPieces(printer, qz::printOptions(options), pdfBase64);
    pdfBase64 = QByteArray(); // held by the pieces now
    QCoro::Task<Json> print = callWithText(std::string("print"), std::move(params), true, m_options.printTimeout);
    co_await print;
}

QCoro::Task<Json> QzTrayClient::call(
    std::string name, std::optional<Json> params, bool sign, std::optional<std::chrono::milliseconds> timeout)
{
    std::optional<QList<QByteArray>> text;
    if (params)
        text = QList<QByteArray> {QByteArray::fromStdString(qz::compactText(*params))};
    // A job's params hold the whole PDF: from here on only their text is needed.
    params.reset();
    QCoro::Task<Json> reply = callWithText(std::move(name), std::move(text), sign, timeout);
    co_return co_await reply;
}

QCoro::Task<Json> QzTrayClient::callWithText(std::string name, std::optional<QList<QByteArray>> params, bool sign,
    std::optional<std::chrono::milliseconds> timeout)
{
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
    while (m_pending.count(uid) > 0)
        uid = qz::makeUid();
    return uid;
}

QCoro::Task<Json> QzTrayClient::exchange(
    std::string uid, QList<QByteArray> pieces, std::optional<std::chrono::milliseconds> timeout)
{
    if (!m_socket || !m_socketOpen || m_socket->state() != QAbstractSocket::ConnectedState)
        throw Error(QStringLiteral("Not connected to QZ Tray"));

    Pending pending;
    pending.promise = std::make_shared<QPromise<Json>>();
    pending.promise->start();
    QFuture<Json> reply = pending.promise->future();
    if (timeout) {
        pending.timer = new QTimer(this);
        pending.timer->setSingleShot(true);
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(*timeout).count();
        connect(pending.timer, &QTimer::timeout, this, [this, uid, seconds] {
            settle(uid, std::nullopt, QStringLiteral("No answer from QZ Tray within %1 seconds").arg(seconds),
                true);
        });
        pending.timer->start(*timeout);
    }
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
    const Pending pending = it->second;
    m_pending.erase(it);
    if (pending.timer) {
        pending.timer->stop();
        pending.timer->deleteLater();
    }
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
    std::vector<std::string> uids;
    for (const auto& [uid, pending] : m_pending)
        uids.push_back(uid);
    for (const std::string& uid : uids)
        settle(uid, std::nullopt, reason);
}

void QzTrayClient::forgetConnection()
{
    ++m_connectionSerial;
    m_densities.clear();
}

void QzTrayClient::handleClosed(QzSocket* socket)
{
    if (socket != m_socket)
        return;
    forgetConnection();
    const bool wasOpen = m_socketOpen;
    m_socket = nullptr;
    m_socketOpen = false;
    m_keepAlive.stop();
    socket->disconnect(this);
    socket->deleteLater();
    if (wasOpen)
        qCInfo(lcPrinting, "Closed connection with QZ Tray");
    failAllPending(kClosedBeforeResponse);
    announceGone();
}

void QzTrayClient::dropSocket()
{
    if (!m_socket)
        return;
    QzSocket* socket = m_socket;
    forgetConnection();
    m_socket = nullptr;
    m_socketOpen = false;
    m_keepAlive.stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    failAllPending(kClosedBeforeResponse);
    announceGone();
}

void QzTrayClient::announceGone()
{
    if (!m_announced)
        return;
    m_announced = false;
    Q_EMIT connectedChanged(false);
}

std::optional<QString> QzTrayClient::readCertificate() const
{
    QFile file(m_options.certificateFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(m_options.certificateFile, file.errorString()));
    const QByteArray pem = file.readAll();
    if (pem.trimmed().isEmpty())
        throw Error(QStringLiteral("%1: empty").arg(m_options.certificateFile));
    return QString::fromUtf8(pem);
}

QByteArray QzTrayClient::sign(const std::vector<std::string_view>& parts) const
{
    QFile file(m_options.signingKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(m_options.signingKeyFile, file.errorString()));
    return qz::signText(parts, file.readAll());
}

} // namespace tessaly
