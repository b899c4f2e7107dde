#include "PrintSimServer.h"

#include "host/Base64.h"
#include "host/Error.h"

#include <cmath>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace tessaly::sim {

struct PrintSimServer::Peer {
    bool certificateReceived = false;
    QByteArray certificatePem; // empty: the client presented none
};

namespace {

std::string sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

QString safeFileName(const QString& name)
{
    QString safe = name;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return safe.isEmpty() ? QStringLiteral("printer") : safe;
}

// The first page at the job's density (dots per unit of `units`), on white.
QString renderFirstPage(const QString& pdfPath, const Json& options)
{
    QPdfDocument document;
    if (document.load(pdfPath) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const double density = options.value("density", 600 / 25.4);
    const std::string units = options.value("units", std::string("in"));
    // Dots per point: a point is 1/72 in = 25.4/72 mm.
    const double perPoint = units == "mm" ? density * 25.4 / 72
        : units == "cm"                   ? density * 2.54 / 72
                                          : density / 72;
    const QSizeF points = document.pagePointSize(0);
    const QSize pixels(qMax(1, int(std::lround(points.width() * perPoint))),
        qMax(1, int(std::lround(points.height() * perPoint))));
    const QImage page = document.render(0, pixels);
    QImage onWhite(pixels, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, page);
    painter.end();
    QString pngPath = pdfPath;
    pngPath.replace(QRegularExpression(QStringLiteral("\\.pdf$")), QStringLiteral(".png"));
    return onWhite.save(pngPath, "PNG") ? pngPath : QString();
}

} // namespace

QString verifySignature(const QByteArray& certificatePem, const std::string& text,
    const QByteArray& signatureBase64, const QString& algorithm)
{
    const EVP_MD* md = algorithm == QLatin1String("SHA512") ? EVP_sha512()
        : algorithm == QLatin1String("SHA256")              ? EVP_sha256()
        : algorithm == QLatin1String("SHA1")                ? EVP_sha1()
                                                            : nullptr;
    if (!md)
        return QStringLiteral("unknown signature algorithm");
    const auto decoded
        = QByteArray::fromBase64Encoding(signatureBase64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QStringLiteral("signature is not Base64");

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate)
        return QStringLiteral("certificate is not a PEM X.509 certificate");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        X509_get_pubkey(certificate.get()), EVP_PKEY_free);
    if (!key)
        return QStringLiteral("certificate has no public key");

    const std::string digestHex = sha256Hex(text);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const bool ok = context && EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(),
               reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
               size_t(decoded.decoded.size()), reinterpret_cast<const unsigned char*>(digestHex.data()),
               digestHex.size())
            == 1;
    return ok ? QString() : QStringLiteral("signature does not verify");
}

PrintSimServer::PrintSimServer(PrintSimOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

PrintSimServer::~PrintSimServer()
{
    closeAll();
}

void PrintSimServer::start()
{
    m_server = std::make_unique<QWebSocketServer>(
        QStringLiteral("tessaly-print-sim"), QWebSocketServer::NonSecureMode);
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port))
        throw Error(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2")
                        .arg(m_options.port)
                        .arg(m_server->errorString()));
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &PrintSimServer::onNewConnection);
}

quint16 PrintSimServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString PrintSimServer::endpoint() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port());
}

void PrintSimServer::closeAll()
{
    const auto sockets = m_peers.keys();
    for (QWebSocket* socket : sockets)
        socket->close();
}

void PrintSimServer::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        socket->setParent(this);
        m_peers.insert(socket, std::make_shared<Peer>());
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_lastCloseCode = int(socket->closeCode());
            m_peers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PrintSimServer::onText(QWebSocket* socket, const QString& text)
{
    if (text == QLatin1String("ping")) {
        ++m_pingCount; // keep-alive, never answered
        return;
    }
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    m_received.append(parsed ? *parsed : Json(toStd(text)));
    if (!parsed || !parsed->is_object())
        return;
    Q_EMIT messageReceived(*parsed);
    if (m_options.neverAnswer)
        return;

    const Json& message = *parsed;
    const std::string uid = stringMember(message, "uid");
    if (!message.contains("call") && message.contains("certificate")) {
        Peer& peer = *m_peers.value(socket);
        peer.certificateReceived = true;
        const Json& certificate = message["certificate"];
        peer.certificatePem = certificate.is_string()
            ? QByteArray::fromStdString(certificate.get<std::string>())
            : QByteArray();
        reply(socket, uid, nullptr);
        return;
    }
    handleCall(socket, message);
}

QString PrintSimServer::checkSigned(const Peer& peer, const Json& message) const
{
    if (!peer.certificateReceived)
        return QStringLiteral("no certificate message before a signed call");
    if (peer.certificatePem.isEmpty())
        return QStringLiteral("anonymous connection");
    const Json& timestamp = message.contains("timestamp") ? message["timestamp"] : Json();
    if (!timestamp.is_number())
        return QStringLiteral("no timestamp");
    const double skew = std::abs(timestamp.get<double>() - double(QDateTime::currentMSecsSinceEpoch()));
    if (skew > double(m_options.timestampWindowMs))
        return QStringLiteral("timestamp out of window");
    const std::string signature = stringMember(message, "signature");
    if (signature.empty())
        return QStringLiteral("no signature");

    // The text the client signed, rebuilt from what arrived: call, params and timestamp in the
    // order they were received.
    Json signedPart = Json::object();
    for (const auto& [key, value] : message.items()) {
        if (key == "call" || key == "params" || key == "timestamp")
            signedPart[key] = value;
    }
    return verifySignature(peer.certificatePem, dumpCompact(signedPart), QByteArray::fromStdString(signature),
        toQt(stringMember(message, "signAlgorithm", "SHA1")));
}

void PrintSimServer::handleCall(QWebSocket* socket, const Json& message)
{
    const std::string uid = stringMember(message, "uid");
    const std::string call = stringMember(message, "call");
    if (call == "getVersion") {
        const Json version = toStd(kVersion);
        reply(socket, uid, &version);
        return;
    }
    const QString refusal = checkSigned(*m_peers.value(socket), message);
    if (!refusal.isEmpty()) {
        ++m_blockedCount;
        qWarning("print-sim: %s blocked: %s", call.c_str(), qPrintable(refusal));
        reply(socket, uid, nullptr, kBlocked);
        return;
    }
    const Json params = message.contains("params") ? message["params"] : Json::object();
    if (call == "printers.find") {
        Json names = Json::array();
        for (const QString& name : std::as_const(m_options.printers))
            names.push_back(toStd(name));
        if (m_options.singleNameFind && !names.empty())
            names = names[0];
        reply(socket, uid, &names);
        return;
    }
    if (call == "print") {
        handlePrint(socket, uid, params);
        return;
    }
    reply(socket, uid, nullptr, QStringLiteral("Invalid function call: %1").arg(toQt(call)));
}

void PrintSimServer::handlePrint(QWebSocket* socket, const std::string& uid, const Json& params)
{
    if (m_options.neverAnswerPrint)
        return;
    if (m_options.closeDuringJob) {
        socket->close();
        return;
    }
    if (m_options.badFrameOnPrint) {
        socket->sendTextMessage(QStringLiteral("{\"hello\":\"not the protocol\"}"));
        return;
    }
    const QString printer = toQt(stringMember(params.value("printer", Json::object()), "name"));
    const Json options = params.value("options", Json::object());
    const Json data = params.value("data", Json::array());

    auto answer = [this, socket = QPointer<QWebSocket>(socket), uid, printer, options, data] {
        if (!socket)
            return;
        if (!m_options.printers.contains(printer)) {
            reply(socket, uid, nullptr, QStringLiteral("Cannot find printer with name \"%1\"").arg(printer));
            return;
        }
        if (m_options.failingPrinters.contains(printer)) {
            reply(socket, uid, nullptr, m_options.failingPrinters.value(printer));
            return;
        }
        if (!data.is_array() || data.size() != 1 || stringMember(data[0], "format") != "pdf"
            || stringMember(data[0], "flavor") != "base64") {
            reply(socket, uid, nullptr, QStringLiteral("Unsupported print data"));
            return;
        }
        QByteArray pdf;
        try {
            pdf = decodeBase64Strict(QByteArray::fromStdString(stringMember(data[0], "data")));
        } catch (const Error& e) {
            reply(socket, uid, nullptr, QStringLiteral("Invalid Base64 data: ") + e.message());
            return;
        }
        TakenJob job;
        job.printer = printer;
        job.number = m_jobs.size() + 1;
        job.options = options;
        if (!m_options.outputDir.isEmpty()) {
            QDir().mkpath(m_options.outputDir);
            job.pdfPath = QDir(m_options.outputDir)
                              .filePath(QStringLiteral("%1-job%2.pdf")
                                            .arg(safeFileName(printer))
                                            .arg(job.number, 4, 10, QLatin1Char('0')));
            QFile file(job.pdfPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
                reply(socket, uid, nullptr, QStringLiteral("Cannot write the job: ") + file.errorString());
                return;
            }
            file.close();
            if (m_options.render)
                job.pngPath = renderFirstPage(job.pdfPath, options);
        }
        m_jobs.append(job);
        reply(socket, uid, nullptr);
        Q_EMIT jobTaken(printer, job.pdfPath);
    };
    const int delay = m_options.printerDelayMs.value(printer, m_options.jobDelayMs);
    if (delay > 0)
        QTimer::singleShot(delay, this, answer);
    else
        answer();
}

void PrintSimServer::reply(
    QWebSocket* socket, const std::string& uid, const Json* result, const QString& error)
{
    if (m_options.junkBeforeReply) {
        socket->sendTextMessage(QStringLiteral("this is not JSON"));
        socket->sendBinaryMessage(QByteArray("\x00\x01binary", 8));
        socket->sendTextMessage(QStringLiteral("{\"uid\":\"zzzzzz\",\"result\":\"for nobody\"}"));
        socket->sendTextMessage(QStringLiteral("{\"type\":\"PRINTER\",\"event\":\"notice\"}"));
    }
    Json message = Json::object();
    message["uid"] = uid;
    if (!error.isEmpty())
        message["error"] = toStd(error);
    else if (result && !result->is_null())
        message["result"] = *result;
    socket->sendTextMessage(QString::fromStdString(dumpCompact(message)));
}

} // namespace tessaly::sim
