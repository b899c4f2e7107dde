// The connection to the print service: opening the socket, the handshake that presents the
// certificate, retries, the keep-alive and what a closed socket leaves behind. The calls over
// the connection are in QzTrayExchange.cpp, the printers in QzTrayPrinters.cpp, the jobs in
// QzTrayJobs.cpp.
#include "QzTrayClient.h"

#include "host/Config.h"
#include "host/Error.h"
#include "PrintingLog.h"
#include "QzMessages.h"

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

} // namespace tessaly
