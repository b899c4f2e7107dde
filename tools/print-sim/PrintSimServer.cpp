/*
 * Plays a local print service on a loopback WebSocket, so that a client can be exercised without a
 * real printer. A frame passes from onText through handleMessage to either the certificate step or
 * handleCall, which verifies the signature before a job reaches handlePrint. What one connection
 * has proved lives in its Peer, held in m_peers from connection to disconnection; counters, jobs
 * and violations are shared by the whole server. The client must therefore send its certificate
 * before signed calls on each new connection. Answers may be delayed by timers, so they hold
 * copies of the request and a guarded socket pointer, and give up when the client has gone.
 */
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
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <QPdfDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTransform>
#include <QWebSocket>
#include <QWebSocketServer>

namespace tessaly::sim {

// State of one connection, created in onNewConnection and dropped when the socket disconnects, so
// nothing carries over to a reconnecting client. certificateReceived is separate from
// certificatePem because a client without a certificate can pass the certificate step under
// trustAnyCertificate and still has its signed calls refused.
struct PrintSimServer::Peer {
    bool certificateReceived = false;
    QByteArray certificatePem; // empty: the client presented none
    QList<QByteArray> trusted; // the trusted certificates' DER, read when the connection started
    // A child of the socket, deleted with it; text and binary frames restart it.
    QTimer* idle = nullptr;
    // Counted only while `overtake` is on, to pick the frames that get the longer delay.
    int calls = 0;
};

namespace {

// The high half of each byte comes first, so 0x3a gives "3a". Clients sign this text rather than
// the raw digest bytes, so the letter case matters.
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

// Makes a printer name usable as one file name: "Label/Room 1" becomes "Label_Room_1", so a
// separator cannot lead to another directory. Different names may end up equal; the job number in
// the file name keeps their files apart.
QString safeFileName(const QString& name)
{
    QString safe = name;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return safe.isEmpty() ? QStringLiteral("printer") : safe;
}

// Millimetres per unit of the job's `units` ("in" when missing).
double millimetresPer(const Json& options)
{
    const std::string units = options.value("units", std::string("in"));
    // Any value other than "mm" or "cm" counts as inches.
    return units == "mm" ? 1.0 : units == "cm" ? 10.0 : 25.4;
}

// The job asks for its pages as a viewer shows them.
bool isPortrait(const Json& options)
{
    const auto orientation = options.find("orientation");
    // A missing, null or non-string orientation is treated like "landscape": not portrait.
    return orientation != options.end() && orientation->is_string() && *orientation == "portrait";
}

// The default paper of the stand-in's printers: A4.
const QSizeF kDefaultPaperMm(210, 297);

struct PageInfo {
    QSizeF definedMm; // the media box, as defined
    int rotate = 0; // /Rotate, 0, 90, 180 or 270
    // A quarter turn swaps the sides: a 62 × 100 mm box with /Rotate 90 is shown as 100 × 62. At
    // 180 the size stays the same.
    QSizeF shownMm() const { return rotate % 180 == 90 ? definedMm.transposed() : definedMm; }
};

// The first page's size in millimetres and its turn; nothing when the bytes are no PDF with a page.
std::optional<PageInfo> parsePdf(const QByteArray& pdf)
{
    try {
        QPDF document;
        // qpdf repairs some damaged files and would otherwise print its warnings to the error
        // output.
        document.setSuppressWarnings(true);
        // qpdf reads from this buffer without copying it, so `pdf` must stay alive and unchanged
        // as long as `document` does.
        document.processMemoryFile("job", pdf.constData(), size_t(pdf.size()));
        const auto pages = QPDFPageDocumentHelper(document).getAllPages();
        if (pages.empty())
            return std::nullopt;
        QPDFPageObjectHelper page = pages.front();
        const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
        PageInfo info;
        // PDF units are 1/72 inch: a 612 × 792 box gives 215.9 × 279.4 mm.
        info.definedMm
            = QSizeF(std::abs(box.urx - box.llx) * 25.4 / 72, std::abs(box.ury - box.lly) * 25.4 / 72);
        // getAttribute also finds a value inherited from the page tree, which a plain lookup in
        // the page's own dictionary would miss.
        auto rotate = page.getAttribute("/Rotate", false);
        // Brings negative and large turns into 0 to 359, as % keeps the sign in C++: -90 gives
        // 270, and 450 gives 90.
        if (rotate.isInteger())
            info.rotate = int((rotate.getIntValue() % 360 + 360) % 360);
        return info;
    } catch (const std::exception&) {
        // qpdf reports unreadable input by throwing. Ending that here lets handlePrint answer with
        // an error reply instead of an exception escaping into the event loop.
        return std::nullopt;
    }
}

// The first page at the job's density on the paper it was printed on: scaled to fit, from the
// top left corner, on white. A page turned by /Rotate is turned back first (`turnBack` degrees),
// as the service does with a "landscape" source unless the job asks for "portrait".
QString renderFirstPage(const QString& pdfPath, const Json& options, QSizeF paperMm, int turnBack)
{
    QPdfDocument document;
    if (document.load(pdfPath) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    // A density counts dots per job unit, so 300 with "in" is 300 / 25.4, about 11.8 dots per mm,
    // while 12 with "mm" stays 12.
    const double dotsPerMm = options.value("density", 600 / 25.4) / millimetresPer(options);
    // At 300 dots per inch, 100 × 62 mm paper becomes 1181 × 732 pixels. The minimum of 1 keeps
    // the image valid for tiny sizes, since a painter cannot work on an empty one.
    const QSize pixels(qMax(1, int(std::lround(paperMm.width() * dotsPerMm))),
        qMax(1, int(std::lround(paperMm.height() * dotsPerMm))));
    QSizeF pagePoints = document.pagePointSize(0); // as shown, /Rotate applied
    // The fit must be worked out for the page as it will lie on the paper, so a quarter turn is
    // undone in the size first.
    if (turnBack % 180 == 90)
        pagePoints.transpose();
    // Takes the largest size that keeps the proportions: a 62 × 100 mm page on 1181 × 732 pixels
    // is limited by the height and becomes 454 × 732.
    const QSize pageSize = pagePoints.scaled(QSizeF(pixels), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    // The renderer applies /Rotate itself, so it needs the size with the sides as shown, here 732
    // × 454. The turn below then brings the image to pageSize.
    const QSize shownSize = turnBack % 180 == 90 ? pageSize.transposed() : pageSize;
    QImage page = document.render(0, shownSize);
    // /Rotate turns clockwise and so does a positive angle here, hence the minus sign.
    // transformed() shifts the result back to the origin, so it can be drawn at 0, 0.
    if (turnBack != 0)
        page = page.transformed(QTransform().rotate(-turnBack));
    QImage onWhite(pixels, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.drawImage(0, 0, page);
    // Painting must be finished before the image is saved.
    painter.end();
    QString pngPath = pdfPath;
    // The pattern is tied to the end, so a ".pdf" inside the printer's name stays as it is.
    pngPath.replace(QRegularExpression(QStringLiteral("\\.pdf$")), QStringLiteral(".png"));
    // An empty path tells of a failed save; the job is still taken, without a picture.
    return onWhite.save(pngPath, "PNG") ? pngPath : QString();
}

// The DER form of a PEM certificate; empty when it is none.
QByteArray certificateDer(const QByteArray& pem)
{
    // Certificates are compared in DER form because the same certificate can be written as PEM
    // with other line breaks or with text around it. Only the first certificate in the data is
    // read. The BIO reads `pem` in place, so it must not outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate)
        return {};
    // With a null pointer i2d_X509 allocates the buffer itself, which is why it is copied and then
    // released with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return out;
}

} // namespace

// The reason returned ends up in the log through checkSigned and handleCall, while the client is
// told just kBlocked.
QString verifySignature(const QByteArray& certificatePem, const std::string& text,
    const QByteArray& signatureBase64, const QString& algorithm)
{
    // Names are compared exactly, so "sha256" in lower case is an unknown algorithm.
    const EVP_MD* md = algorithm == QLatin1String("SHA512") ? EVP_sha512()
        : algorithm == QLatin1String("SHA256")              ? EVP_sha256()
        : algorithm == QLatin1String("SHA1")                ? EVP_sha1()
                                                            : nullptr;
    if (!md)
        return QStringLiteral("unknown signature algorithm");
    // By default Qt skips characters that are not Base64; aborting makes a damaged signature fail
    // here with its own reason. An empty string decodes without error, hence the second test.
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
    // The text is hashed twice: `digestHex` is its SHA-256 in hex, and EVP_DigestVerify hashes
    // those characters again with `md`. The results are compared with 1 because OpenSSL reports a
    // mismatch as 0 and other errors possibly as negative values, which would count as true.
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
    // The sockets are children of this object, so those still present are deleted by the base
    // class destructor afterwards.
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
    // Connecting after listen() loses no client, as new connections are announced from the event
    // loop.
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &PrintSimServer::onNewConnection);
}

quint16 PrintSimServer::port() const
{
    // With port 0 in the options this gives the port the system chose, so ask after start();
    // before it the result is 0.
    return m_server ? m_server->serverPort() : 0;
}

QString PrintSimServer::endpoint() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(port());
}

void PrintSimServer::closeAll()
{
    // Works on a copy of the keys, because closing may run the disconnected handler, which removes
    // entries from m_peers.
    const auto sockets = m_peers.keys();
    for (QWebSocket* socket : sockets)
        socket->close();
}

void PrintSimServer::onNewConnection()
{
    // Several clients may be waiting when the signal arrives, so the queue is emptied.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        ++m_connectionCount;
        // The socket arrives as a child of the server object; this ties its lifetime to the
        // simulator instead.
        socket->setParent(this);
        auto peer = std::make_shared<Peer>();
        // Read now, so that a test can change what is trusted between connections.
        for (const QString& path : std::as_const(m_options.trustedCertificateFiles)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray der = certificateDer(file.readAll());
                // A file that cannot be opened or holds no certificate is skipped, which leaves
                // its certificate untrusted.
                if (!der.isEmpty())
                    peer->trusted.append(der);
            }
        }
        peer->idle = new QTimer(socket);
        peer->idle->setSingleShot(true);
        connect(peer->idle, &QTimer::timeout, socket, [socket] { socket->close(); });
        peer->idle->start(m_options.idleCloseMs);
        m_peers.insert(socket, peer);
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& text) { onText(socket, text); });
        // Binary frames count as traffic, but their content is neither recorded nor answered.
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
            if (auto peer = m_peers.value(socket))
                peer->idle->start(m_options.idleCloseMs);
        });
        // The close code is read while the socket still exists. Deletion is deferred because this
        // runs inside the socket's own signal; until then a QPointer to it is still set, so
        // delayed answers also look in m_peers to see that the client has left.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_lastCloseCode = int(socket->closeCode());
            Q_EMIT clientLeft(m_lastCloseCode);
            m_peers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PrintSimServer::onText(QWebSocket* socket, const QString& text)
{
    // Holding a shared pointer keeps the Peer alive through this function, even if a slot of
    // messageReceived leads to its removal.
    const std::shared_ptr<Peer> peer = m_peers.value(socket);
    if (!peer)
        return;
    peer->idle->start(m_options.idleCloseMs);
    if (text == QLatin1String("ping")) {
        ++m_pingCount; // keep-alive, never answered
        return;
    }
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    // Text that does not parse is kept as a JSON string, so tests see it too; pings have returned
    // above and are not in the list.
    m_received.append(parsed ? *parsed : Json(toStd(text)));
    if (!parsed || !parsed->is_object()) {
        noteViolation(QStringLiteral("a frame that is not a JSON object"));
        return;
    }
    // Emitted before the neverAnswer test, so observers also see frames that get no reply.
    Q_EMIT messageReceived(*parsed);
    if (m_options.neverAnswer)
        return;

    int delay = m_options.callDelayMs;
    // With callDelayMs 100 the first frame waits 300 ms, the second 100 and the third 300: a
    // second frame sent 50 ms after the first is answered at 150 ms, ahead of it. With a delay of
    // 0 the tripling changes nothing. The certificate message counts here like any call.
    if (m_options.overtake && peer->calls++ % 2 == 0)
        delay *= 3;
    if (delay <= 0) {
        handleMessage(socket, *parsed);
        return;
    }
    // The message is copied, since the parsed frame is gone when the timer fires.
    QTimer::singleShot(delay, this, [this, socket = QPointer<QWebSocket>(socket), message = *parsed] {
        if (socket && m_peers.contains(socket))
            handleMessage(socket, message);
    });
}

void PrintSimServer::noteViolation(const QString& what)
{
    qWarning("print-sim: refused %s", qPrintable(what));
    m_violations.append(what);
}

void PrintSimServer::handleMessage(QWebSocket* socket, const Json& message)
{
    const auto uid = message.find("uid");
    if (uid == message.end() || !uid->is_string() || uid->get<std::string>().empty()) {
        // Nothing to address a reply to: a frame without uid or type tells the client it speaks
        // to something else.
        noteViolation(QStringLiteral("a request without uid"));
        socket->sendTextMessage(QStringLiteral("{\"error\":\"Request without uid\"}"));
        return;
    }
    // A frame holding both members is treated as a call. One with neither also goes to handleCall,
    // where it needs a valid signature before it is told that the function is unknown.
    if (!message.contains("call") && message.contains("certificate")) {
        handleCertificate(socket, message);
        return;
    }
    handleCall(socket, message);
}

void PrintSimServer::handleCertificate(QWebSocket* socket, const Json& message)
{
    // The socket must be in m_peers, as value() gives a null pointer for an unknown one.
    Peer& peer = *m_peers.value(socket);
    const std::string uid = stringMember(message, "uid");
    const Json& certificate = message["certificate"];
    const QByteArray pem
        = certificate.is_string() ? QByteArray::fromStdString(certificate.get<std::string>()) : QByteArray();
    const QByteArray der = certificateDer(pem);
    // Decided now, so a change of the options during the prompt delay does not affect this answer.
    // Without trustAnyCertificate, a missing or unreadable certificate has an empty DER and is
    // refused.
    const bool trusted = m_options.trustAnyCertificate || (!der.isEmpty() && peer.trusted.contains(der));
    auto answer = [this, socket = QPointer<QWebSocket>(socket), uid, pem, trusted] {
        if (!socket || !m_peers.contains(socket))
            return;
        if (!trusted) {
            ++m_untrustedCount;
            // The error goes out before the close, so the client can learn why it was cut off.
            reply(socket, uid, nullptr, kBlockedByClient);
            socket->close();
            return;
        }
        Peer& peer = *m_peers.value(socket);
        // Signed calls are refused until this is set, so a client that does not wait for the reply
        // is blocked while the prompt is open.
        peer.certificateReceived = true;
        peer.certificatePem = pem;
        reply(socket, uid, nullptr);
    };
    if (m_options.certificatePromptMs > 0)
        QTimer::singleShot(m_options.certificatePromptMs, this, answer);
    else
        answer();
}

std::optional<QString> PrintSimServer::matchPrinter(const QString& name) const
{
    std::optional<QString> beginning;
    std::optional<QString> containing;
    for (const QString& printer : std::as_const(m_options.printers)) {
        if (printer.compare(name, Qt::CaseInsensitive) == 0)
            return printer;
        // A later match replaces an earlier one: with "Label A" and "Label B", the name "label"
        // gives "Label B". An exact match further down still wins, because partial matches are
        // used only after the loop.
        if (printer.startsWith(name, Qt::CaseInsensitive))
            beginning = printer;
        else if (printer.contains(name, Qt::CaseInsensitive))
            containing = printer;
    }
    return beginning ? beginning : containing;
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
    // The absolute value accepts clocks that run ahead as well as behind. With the default window
    // of 900000 ms, a difference of exactly that much still passes.
    const double skew = std::abs(timestamp.get<double>() - double(QDateTime::currentMSecsSinceEpoch()));
    if (skew > double(m_options.timestampWindowMs))
        return QStringLiteral("timestamp out of window");
    const std::string signature = stringMember(message, "signature");
    if (signature.empty())
        return QStringLiteral("no signature");

    // The text the client signed, rebuilt from what arrived: call, params and timestamp in the
    // order they were received.
    Json signedPart = Json::object();
    // Members such as uid and signature are left out, as they are not part of the signed text. The
    // order must stay as received: {"call", "params", "timestamp"} and {"params", "call",
    // "timestamp"} give different texts and so different signatures.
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
    // Answered before checkSigned, so a client can ask for the version without a certificate.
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
    // From here `params` is an object, if perhaps an empty one, so the lookups below need no
    // further type check.
    const Json params
        = message.contains("params") && message["params"].is_object() ? message["params"] : Json::object();
    if (call == "printers.find") {
        // With a query the answer is a single name or an error; without one, or with a query that
        // is not a string, it is the list.
        if (const auto query = params.find("query"); query != params.end() && query->is_string()) {
            const std::optional<QString> found = matchPrinter(toQt(query->get<std::string>()));
            if (!found) {
                reply(socket, uid, nullptr, kNoPrinter);
                return;
            }
            const Json name = toStd(*found);
            reply(socket, uid, &name);
            return;
        }
        Json names = Json::array();
        for (const QString& name : std::as_const(m_options.printers))
            names.push_back(toStd(name));
        if (m_options.singleNameFind && !names.empty())
            names = names[0];
        reply(socket, uid, &names);
        return;
    }
    if (call == "printers.detail") {
        if (!m_options.detailError.isEmpty()) {
            reply(socket, uid, nullptr, m_options.detailError);
            return;
        }
        const Json details = printerDetails();
        reply(socket, uid, &details);
        return;
    }
    if (call == "print") {
        handlePrint(socket, uid, params);
        return;
    }
    reply(socket, uid, nullptr, QStringLiteral("Invalid function call: %1").arg(toQt(call)));
}

Json PrintSimServer::printerDetails() const
{
    Json details = Json::array();
    for (const QString& name : std::as_const(m_options.printers)) {
        Json printer = Json::object();
        printer["name"] = toStd(name);
        printer["driver"] = "Tessaly virtual label printer";
        printer["connection"] = "virtual";
        // Compared by name, so a second entry with the first printer's name is marked as default
        // too.
        printer["default"] = name == m_options.printers.first();
        const Json density = m_options.printerDensities.value(name, Json(-1));
        if (!density.is_null())
            printer["density"] = density;
        details.push_back(std::move(printer));
    }
    return details;
}

// The tests run in order and the first failure names the reason. Later ones rely on earlier ones,
// as data[0] is read only once the array is known to hold one object.
QString PrintSimServer::violationOf(const Json& params) const
{
    const auto options = params.find("options");
    if (options == params.end() || !options->is_object())
        return QStringLiteral("a job without options");
    const auto copies = options->find("copies");
    // Missing copies pass, while 0, 0.5 or the string "2" are refused.
    if (copies != options->end() && (!copies->is_number() || copies->get<double>() < 1))
        return QStringLiteral("a job with copies %1").arg(toQt(dumpCompact(*copies)));
    const auto data = params.find("data");
    if (data == params.end() || !data->is_array() || data->size() != 1 || !(*data)[0].is_object())
        return QStringLiteral("a job whose data is not one element");
    const std::string type = stringMember((*data)[0], "type");
    if (type != "pixel")
        return QStringLiteral("a job of data type \"%1\"").arg(toQt(type));
    if (stringMember((*data)[0], "format") != "pdf" || stringMember((*data)[0], "flavor") != "base64")
        return QStringLiteral("a job that is not a Base64 PDF");
    const auto printer = params.find("printer");
    if (printer == params.end() || !printer->is_object()
        || toQt(stringMember(*printer, "name")).trimmed().isEmpty())
        return QStringLiteral("a job without a printer name");
    return {};
}

void PrintSimServer::handlePrint(QWebSocket* socket, const std::string& uid, const Json& params)
{
    const QString requestedName
        = params.contains("printer") ? toQt(stringMember(params["printer"], "name")) : QString();
    // Recorded before any injected fault or check, so unanswered and refused jobs are listed as
    // well.
    m_jobRequests.append(requestedName);
    if (m_options.neverAnswerPrint)
        return;
    // The fault lists hold the printers' own names, so the requested name is matched first; one
    // that matches nothing is looked up as given.
    const QString target = matchPrinter(requestedName).value_or(requestedName);
    if (m_options.hangingPrinters.contains(target)) {
        Q_EMIT jobLeftUnanswered(target, QStringLiteral("hang"));
        return;
    }
    if (m_options.droppingPrinters.contains(target)) {
        Q_EMIT jobLeftUnanswered(target, QStringLiteral("drop"));
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        return;
    }
    if (m_options.closeDuringJob) {
        socket->close();
        return;
    }
    if (!m_options.badFrameOnPrint.isEmpty()) {
        socket->sendTextMessage(m_options.badFrameOnPrint);
        return;
    }
    // Comes after the faults above, so a malformed job for a hanging printer is left unanswered
    // and not noted as a violation.
    if (const QString violation = violationOf(params); !violation.isEmpty()) {
        noteViolation(violation);
        reply(socket, uid, nullptr, QStringLiteral("Refused: ") + violation);
        return;
    }
    const QString requested = toQt(stringMember(params["printer"], "name"));
    // Copies, because the answer below may run after the caller's `params` is gone.
    const Json options = params["options"];
    const Json data = params["data"];

    auto answer = [this, socket = QPointer<QWebSocket>(socket), uid, requested, options, data] {
        if (!socket)
            return;
        // Matched anew when the answer runs, so printers changed in the options during the delay
        // are taken into account.
        const std::optional<QString> printer = matchPrinter(requested);
        if (!printer) {
            reply(socket, uid, nullptr, kNoPrinter);
            return;
        }
        if (m_options.failingPrinters.contains(*printer)) {
            reply(socket, uid, nullptr, m_options.failingPrinters.value(*printer));
            return;
        }
        QByteArray pdf;
        try {
            pdf = decodeBase64Strict(QByteArray::fromStdString(stringMember(data[0], "data")));
        } catch (const Error& e) {
            reply(socket, uid, nullptr, QStringLiteral("Invalid Base64 data: ") + e.message());
            return;
        }
        if (pdf.isEmpty()) {
            reply(socket, uid, nullptr, kEmptyData);
            return;
        }
        const std::optional<PageInfo> page = parsePdf(pdf);
        if (!page) {
            reply(socket, uid, nullptr, kNotPdf);
            return;
        }
        TakenJob job;
        job.printer = *printer;
        job.requested = requested;
        // Numbers start at 1 and count taken jobs. A job that fails below is not appended, so the
        // next one gets the same number and file name.
        job.number = m_jobs.size() + 1;
        job.options = options;
        job.pdf = pdf;
        // A size with one side only is not a paper size: the printer's default paper is used,
        // the page scaled down onto it.
        const Json size = options.value("size", Json());
        const double perUnit = millimetresPer(options);
        const bool hasWidth = size.is_object() && size.value("width", Json()).is_number();
        const bool hasHeight = size.is_object() && size.value("height", Json()).is_number();
        if (hasWidth && hasHeight) {
            // A width of 4 and a height of 6 in inches give 101.6 × 152.4 mm.
            job.paperMm
                = QSizeF(size["width"].get<double>() * perUnit, size["height"].get<double>() * perUnit);
        } else if (hasWidth || hasHeight) {
            job.paperMm = kDefaultPaperMm;
            job.onDefaultPaper = true;
        } else {
            job.paperMm = page->shownMm();
        }
        // Measured on the real service: without an orientation a quarter-turned page is turned
        // back and printed as defined; with "portrait" it prints as shown.
        job.turnedBack = page->rotate % 180 == 90 && !isPortrait(options);
        // The paper was taken from the page as shown and must follow the turn back: a 62 × 100 mm
        // box with /Rotate 90 was set to 100 × 62 and becomes 62 × 100 again. A size given in the
        // job is left alone.
        if (job.turnedBack && !(hasWidth || hasHeight))
            job.paperMm = page->definedMm;
        if (!m_options.outputDir.isEmpty()) {
            QDir().mkpath(m_options.outputDir);
            // Job 3 for "Label 1" is written as "Label_1-job0003.pdf". safeFileName has replaced
            // any percent sign, so the name cannot disturb the second arg().
            job.pdfPath = QDir(m_options.outputDir)
                              .filePath(QStringLiteral("%1-job%2.pdf")
                                            .arg(safeFileName(*printer))
                                            .arg(job.number, 4, 10, QLatin1Char('0')));
            QFile file(job.pdfPath);
            // A short write, as on a full disk, also counts as a failure, and the job is then not
            // taken.
            if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
                reply(socket, uid, nullptr, QStringLiteral("Cannot write the job: ") + file.errorString());
                return;
            }
            // Closing flushes the data, which renderFirstPage reads back from the path.
            file.close();
            if (m_options.render)
                job.pngPath = renderFirstPage(job.pdfPath, options, job.paperMm, job.turnedBack ? page->rotate : 0);
        }
        // Appended before the reply and the signal, so a slot of jobTaken already finds the job in
        // jobs().
        m_jobs.append(job);
        reply(socket, uid, nullptr);
        Q_EMIT jobTaken(*printer, job.pdfPath);
    };
    const std::optional<QString> printer = matchPrinter(requested);
    // A printer's own delay replaces jobDelayMs, even when it is 0. It adds to the delay in
    // onText: callDelayMs 50 and 200 here answer after about 250 ms.
    const int delay = m_options.printerDelayMs.value(printer.value_or(requested), m_options.jobDelayMs);
    if (delay > 0)
        QTimer::singleShot(delay, this, answer);
    else
        answer();
}

void PrintSimServer::reply(
    QWebSocket* socket, const std::string& uid, const Json* result, const QString& error)
{
    // These frames come first, so a client that takes the next frame as its answer, without
    // matching the uid, fails.
    if (m_options.junkBeforeReply) {
        socket->sendBinaryMessage(QByteArray("\x00\x01binary", 8));
        socket->sendTextMessage(QStringLiteral("{\"uid\":\"zzzzzz\",\"result\":\"for nobody\"}"));
        socket->sendTextMessage(QStringLiteral("{\"type\":\"PRINTER\",\"event\":\"notice\"}"));
    }
    Json message = Json::object();
    message["uid"] = uid;
    // An error wins over a result. With neither, the reply holds just the uid, which is how an
    // accepted certificate or job is confirmed.
    if (!error.isEmpty())
        message["error"] = toStd(error);
    else if (result && !result->is_null())
        message["result"] = *result;
    socket->sendTextMessage(QString::fromStdString(dumpCompact(message)));
}

} // namespace tessaly::sim
