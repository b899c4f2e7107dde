#include "ScreenNetwork.h"

#include "badge/BadgeResources.h"
#include "host/HttpService.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>

namespace tessaly {

Q_LOGGING_CATEGORY(lcScreenPictures, "tessaly.ui")

namespace {

constexpr int kTransferTimeoutMs = 30'000;
constexpr int kMaxRedirects = 10;

class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The answer to a request that is not sent: it fails on the next turn of the event loop, as a
// network failure would.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
        const QString& reason, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(ReadOnly | Unbuffered); // before setError: opening clears the error text
        setError(ContentAccessDenied, reason);
        QTimer::singleShot(0, this, [this] {
            setFinished(true);
            Q_EMIT errorOccurred(error());
            Q_EMIT finished();
        });
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// A picture the screens can show, by its declared type and its first bytes: PNG, JPEG, GIF,
// BMP, WebP, or SVG when declared as such.
bool looksLikePicture(const QString& contentType, const QByteArray& head)
{
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (!type.isEmpty() && !type.startsWith(QLatin1String("image/"))
        && type != QLatin1String("application/octet-stream"))
        return false;
    if (head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xff\xd8\xff") || head.startsWith("GIF8")
        || head.startsWith("BM"))
        return true;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return true;
    return type == QLatin1String("image/svg+xml") && head.trimmed().startsWith('<');
}

class ScreenNetworkAccess : public QNetworkAccessManager {
public:
    ScreenNetworkAccess(ScreenNetworkFactory& factory, QObject* parent)
        : QNetworkAccessManager(parent)
        , m_factory(factory)
    {
        setCookieJar(new NoCookies(this));
        setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        setTransferTimeout(kTransferTimeoutMs);
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& original, QIODevice* outgoing) override
    {
        const QUrl url = original.url();
        if (operation != GetOperation)
            return refuse(operation, original, QStringLiteral("only pictures are fetched"));
        if (m_factory.hasFailed(url))
            return new RefusedReply(operation, original, QStringLiteral("failed before"), this);
        // A "data:" address holds its picture itself: nothing is fetched; it is still checked
        // to be a picture.
        if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
            QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, original, outgoing);
            watch(reply, url);
            return reply;
        }
        if (auto reason = HttpService::refusalReason(url))
            return refuse(operation, original, *reason);
        if (!url.userInfo().isEmpty())
            return refuse(operation, original, QStringLiteral("addresses with credentials are not fetched"));

        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoing);
        watch(reply, url);
        return reply;
    }

private:
    QNetworkReply* refuse(Operation operation, const QNetworkRequest& request, const QString& reason)
    {
        qCWarning(lcScreenPictures).noquote() << "Picture not fetched:" << request.url().toDisplayString() << reason;
        m_factory.markFailed(request.url());
        return new RefusedReply(operation, request, reason, this);
    }

    // These connections are made before the engine's own, so they see each step first.
    void watch(QNetworkReply* reply, const QUrl& url)
    {
        ScreenNetworkFactory& factory = m_factory;
        const auto fail = [reply, url, &factory](const QString& reason) {
            qCWarning(lcScreenPictures).noquote() << "Picture not fetched:" << url.toDisplayString() << reason;
            factory.markFailed(url);
            reply->abort();
        };
        connect(reply, &QNetworkReply::redirected, reply, [reply, fail](const QUrl& target) {
            if (auto reason = HttpService::refusalReason(target))
                fail(*reason);
            else if (!target.userInfo().isEmpty())
                fail(QStringLiteral("a redirect to an address with credentials"));
            else
                Q_EMIT reply->redirectAllowed();
        });
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, fail] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid() && (status.toInt() >= 300 && status.toInt() < 400))
                return; // a redirect, checked above
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (length > badge::maxPictureBytes)
                fail(QStringLiteral("the file is larger than 20 MB"));
        });
        connect(reply, &QNetworkReply::downloadProgress, reply, [fail](qint64 received, qint64 total) {
            if (received > badge::maxPictureBytes || total > badge::maxPictureBytes)
                fail(QStringLiteral("the file is larger than 20 MB"));
        });
        connect(reply, &QNetworkReply::finished, reply, [reply, url, &factory] {
            if (factory.hasFailed(url))
                return;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            QString reason;
            // The engine cancels what it no longer needs (a card that left the screen): that
            // picture did not fail.
            if (reply->error() == QNetworkReply::OperationCanceledError)
                return;
            if (reply->error() != QNetworkReply::NoError)
                reason = reply->errorString();
            else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
                reason = QStringLiteral("status %1").arg(status.toInt());
            else if (!looksLikePicture(reply->header(QNetworkRequest::ContentTypeHeader).toString(), reply->peek(16)))
                reason = QStringLiteral("not a picture");
            if (reason.isEmpty())
                return;
            qCWarning(lcScreenPictures).noquote() << "Picture not shown:" << url.toDisplayString() << reason;
            factory.markFailed(url);
        });
    }

    ScreenNetworkFactory& m_factory;
};

} // namespace

QNetworkAccessManager* ScreenNetworkFactory::create(QObject* parent)
{
    return new ScreenNetworkAccess(*this, parent);
}

bool ScreenNetworkFactory::hasFailed(const QUrl& url) const
{
    const QMutexLocker lock(&m_mutex);
    return m_failed.contains(url.toString());
}

void ScreenNetworkFactory::markFailed(const QUrl& url)
{
    const QMutexLocker lock(&m_mutex);
    m_failed.insert(url.toString());
}

void ScreenNetworkFactory::forgetFailures()
{
    const QMutexLocker lock(&m_mutex);
    m_failed.clear();
}

ScreenNetworkFactory& screenNetworkFactory()
{
    static ScreenNetworkFactory factory;
    return factory;
}

} // namespace tessaly
