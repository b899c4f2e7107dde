/*
 * Loads the fonts and pictures of a badge and keeps each load as a shared future, so callers
 * asking for the same path or URL wait for one piece of work. Font bytes are read and then parsed
 * in tasks given to the pool, and a failure reaches the waiter as an exception. Pictures come from
 * a data URL or the network, and a failure there becomes an empty result. The caches have no
 * locks, so the loading functions must be called on the application object's thread.
 */
#include "BadgeResources.h"

#include "badge/BadgeLog.h"
#include "badge/PdfFont.h"
#include "badge/Worker.h"
#include "host/Error.h"
#include "host/HttpService.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

namespace tessaly::badge {

// The one definition of the category that BadgeLog.h declares; a second one would break the link.
Q_LOGGING_CATEGORY(lcBadge, "tessaly.badge")

const QString regularFontPath = QStringLiteral(":/tessaly/badge/fonts/Inter-Regular.ttf");
const QString boldFontPath = QStringLiteral(":/tessaly/badge/fonts/Inter-Bold.ttf");

// The caches below belong to the thread that owns the application object: builds start there.

QFuture<QByteArray> loadFontBytes(const QString& path)
{
    // Holds running and finished loads alike, so a second caller joins the first. Entries are not
    // removed, and a failed load stays as the answer for its path.
    static QHash<QString, QFuture<QByteArray>> cache;
    if (auto it = cache.constFind(path); it != cache.constEnd())
        return *it;
    // The path is captured by value because the task can run after this function has returned.
    QFuture<QByteArray> load = runOnPool([path] {
        QFile file(path);
        if (!file.exists())
            throw Error(QStringLiteral("Failed to load font %1: not found").arg(path));
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Failed to load font %1: %2").arg(path, file.errorString()));
        return file.readAll();
    });
    cache.insert(path, load);
    return load;
}

namespace {
// Made outside the coroutine: GCC 12 mishandles lambda captures of coroutine locals.
QFuture<std::shared_ptr<const PdfFont>> parseFontOnPool(QByteArray bytes)
{
    return runOnPool([bytes] { return PdfFont::fromBytes(bytes); });
}

// Bridges the two font steps into one promise. Parameters are taken by value because the coroutine
// runs on after loadBadgeFont has returned and dropped the task.
QCoro::Task<> prepareFont(QString path, std::shared_ptr<QPromise<std::shared_ptr<const PdfFont>>> promise)
{
    try {
        QByteArray bytes = co_await loadFontBytes(path);
        promise->addResult(co_await parseFontOnPool(bytes));
    } catch (...) {
        // Any failure of reading or parsing goes into the promise. finish() must follow on both
        // ways, or those waiting for the font would wait forever.
        promise->setException(std::current_exception());
    }
    promise->finish();
}
} // namespace

QFuture<std::shared_ptr<const PdfFont>> loadBadgeFont(const QString& path)
{
    static QHash<QString, QFuture<std::shared_ptr<const PdfFont>>> cache;
    if (auto it = cache.constFind(path); it != cache.constEnd())
        return *it;
    auto promise = std::make_shared<QPromise<std::shared_ptr<const PdfFont>>>();
    promise->start();
    QFuture<std::shared_ptr<const PdfFont>> future = promise->future();
    // Stored before the work starts, because prepareFont runs at once up to its first wait; a
    // request made meanwhile finds this entry.
    cache.insert(path, future);
    prepareFont(path, promise);
    return future;
}

namespace {

// Pictures are fetched like a cross-origin request without credentials: no cookies are sent
// or kept.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager& pictureNetwork()
{
    // The application object owns the manager and deletes it. QPointer then turns null, so a later
    // call makes a new manager and does not use a dangling pointer.
    static QPointer<QNetworkAccessManager> network;
    if (!network) {
        network = new QNetworkAccessManager(QCoreApplication::instance());
        network->setCookieJar(new NoCookies(network));
        // With this policy a redirect waits until redirectAllowed() is emitted, which watchFetch
        // does after checking the target.
        network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        network->setTransferTimeout(30'000);
    }
    return *network;
}

void warnLoadFailed(const QString& url, const QString& error)
{
    qCWarning(lcBadge).noquote() << "Failed to load image" << url << error;
}

std::optional<LoadedImage> fromDataUrl(const QString& url)
{
    // "\\z", not "$": "$" also matches before a final line break.
    static const QRegularExpression form(QStringLiteral("^data:([^;]+);base64,([^\\r\\n]+)\\z"));
    const QRegularExpressionMatch match = form.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    const QString type = match.captured(1).toLower();
    QString format;
    if (type.contains(u"png"))
        format = QStringLiteral("png");
    else if (type.contains(u"jpeg") || type.contains(u"jpg"))
        format = QStringLiteral("jpg");
    else
        return std::nullopt;
    const QString payload = match.captured(2);
    // Four Base64 characters carry three bytes, so 4000 characters count as 3000. Checking this
    // first avoids decoding a picture that would be refused anyway.
    if (payload.size() / 4 * 3 > maxPictureBytes)
        return std::nullopt;
    // Strict decoding refuses a payload with foreign characters; the default would skip them and
    // return damaged picture bytes.
    auto decoded
        = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return LoadedImage {std::move(decoded.decoded), format};
}

// Either the content type or the ending is enough: "/logo.PNG" sent as "application/octet-stream"
// gives "png", while "/logo.png?v=2" depends on its content type. Empty means neither names a
// supported format.
QString formatOf(const QString& contentType, const QString& url)
{
    const QString type = contentType.toLower();
    const QString address = url.toLower();
    // An address with a query or fragment says nothing by its ending.
    const bool plainPath = !address.contains(u'?') && !address.contains(u'#');
    if (type.contains(u"png") || (plainPath && address.endsWith(u".png")))
        return QStringLiteral("png");
    if (type.contains(u"jpeg") || type.contains(u"jpg")
        || (plainPath && (address.endsWith(u".jpg") || address.endsWith(u".jpeg"))))
        return QStringLiteral("jpg");
    return {};
}

// What stopped a picture download early.
struct FetchLimits {
    QString refusal; // a redirect to a refused address
    bool tooLarge = false;
};

// Follows only redirects to allowed addresses and stops downloads above the size limit.
// (Outside the coroutine: GCC 12 mishandles lambda captures of coroutine locals.)
std::shared_ptr<FetchLimits> watchFetch(QNetworkReply* reply)
{
    auto limits = std::make_shared<FetchLimits>();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, limits](const QUrl& target) {
        if (auto reason = HttpService::refusalReason(target)) {
            // The reason is stored before abort(), because aborting finishes the reply and can
            // wake the waiting loadImage straight away.
            limits->refusal = *reason;
            reply->abort();
        } else {
            Q_EMIT reply->redirectAllowed();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, limits](qint64 received, qint64 total) {
            // The announced total stops a large file early. It is -1 when the server gives no
            // length, so the received bytes are checked too.
            if (received > maxPictureBytes || total > maxPictureBytes) {
                limits->tooLarge = true;
                reply->abort();
            }
        });
    return limits;
}

} // namespace

// Gives the picture bytes with their format, or nullopt for whatever goes wrong with the address,
// transfer or format. Data URLs are answered before any address check or network use. Other
// addresses must pass every check before the request is sent, and the outcome is then sorted from
// the most specific cause to the most general.
QCoro::Task<std::optional<LoadedImage>> loadImage(QString url)
{
    if (url.isEmpty())
        co_return std::nullopt;
    if (url.startsWith(u"data:"))
        co_return fromDataUrl(url);

    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) {
        warnLoadFailed(url, QStringLiteral("not a valid address"));
        co_return std::nullopt;
    }
    if (!address.userInfo().isEmpty()) {
        warnLoadFailed(url, QStringLiteral("addresses with credentials are not fetched"));
        co_return std::nullopt;
    }
    if (auto reason = HttpService::refusalReason(address)) {
        warnLoadFailed(url, *reason);
        co_return std::nullopt;
    }

    QNetworkRequest request(address);
    // Manual keeps the manager from adding or storing cookies and from reusing cached logins for
    // this request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setMaximumRedirectsAllowed(10);
    std::unique_ptr<QNetworkReply> reply(pictureNetwork().get(request));
    QNetworkReply* rawReply = reply.get();

    // The handlers must be connected before the wait below, or a redirect would get no answer and
    // the size would go unchecked.
    const std::shared_ptr<FetchLimits> limits = watchFetch(rawReply);
    co_await rawReply;

    // Both limits are looked at before the reply's own error, since an aborted reply would report
    // just a cancelled operation and hide the reason.
    if (!limits->refusal.isEmpty()) {
        warnLoadFailed(url, limits->refusal);
        co_return std::nullopt;
    }
    if (limits->tooLarge) {
        warnLoadFailed(url, QStringLiteral("the file is larger than 20 MB"));
        co_return std::nullopt;
    }
    const QVariant status = rawReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived, as with a failed name lookup or refused
    // connection. An answer such as 404 has one and gives nothing below, without a warning.
    if (!status.isValid()) {
        warnLoadFailed(url, rawReply->errorString());
        co_return std::nullopt;
    }
    const int code = status.toInt();
    if (code < 200 || code > 299)
        co_return std::nullopt;
    // The ending is taken from the address asked for, even after a redirect; the content type is
    // that of the final reply.
    const QString format = formatOf(rawReply->header(QNetworkRequest::ContentTypeHeader).toString(), url);
    if (format.isEmpty())
        co_return std::nullopt;
    QByteArray bytes = rawReply->readAll();
    // A connection can break after a good status has arrived, so the partial bytes are dropped
    // here.
    if (rawReply->error() != QNetworkReply::NoError) {
        warnLoadFailed(url, rawReply->errorString());
        co_return std::nullopt;
    }
    co_return LoadedImage {std::move(bytes), format};
}

namespace {
QCoro::Task<> feedImageLoad(QString url, std::shared_ptr<QPromise<std::optional<LoadedImage>>> promise)
{
    // Stays empty if loading throws, so the future still delivers one result and those waiting
    // need no exception handling.
    std::optional<LoadedImage> image;
    try {
        image = co_await loadImage(url);
    } catch (...) {
        warnLoadFailed(url, errorMessage(std::current_exception()));
    }
    promise->addResult(std::move(image));
    promise->finish();
}
} // namespace

QFuture<std::optional<LoadedImage>> loadImageCached(const QString& url)
{
    // Keyed by the exact URL text. Empty results are kept as well, so a picture that failed is not
    // fetched again during this run.
    static QHash<QString, QFuture<std::optional<LoadedImage>>> cache;
    if (auto it = cache.constFind(url); it != cache.constEnd())
        return *it;
    auto promise = std::make_shared<QPromise<std::optional<LoadedImage>>>();
    promise->start();
    QFuture<std::optional<LoadedImage>> future = promise->future();
    cache.insert(url, future);
    feedImageLoad(url, promise);
    return future;
}

} // namespace tessaly::badge
