#include "ScreenNetwork.h"

#include "badge/BadgeResources.h"
#include "host/HttpService.h"

#include <deque>
#include <memory>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace tessaly {

Q_LOGGING_CATEGORY(lcScreenPictures, "tessaly.ui")

namespace {

constexpr int kTransferTimeoutMs = 30'000;
constexpr int kMaxRedirects = 10;
// Pictures downloaded at once by one loader. Each is held whole until it is decoded, and the
// engine would run several at a time: with photos of several megabytes that is most of the
// screen's memory. Two keep the network busy.
constexpr int kPicturesInFlight = 2;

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

// A picture request as the engine sees it: sent when one of the loader's places for downloads
// is free, and read from the reply behind it. Closing it (the engine closes a picture no card
// shows any more) stops the download instead of letting it run to its end.
class PictureReply : public QNetworkReply {
public:
    PictureReply(const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(ReadOnly | Unbuffered);
    }

    bool waiting() const { return !m_inner && !isFinished(); }

    // Follows `inner` from now on; it is deleted with this reply.
    void start(QNetworkReply* inner)
    {
        m_inner = inner;
        inner->setParent(this);
        connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
            copyMetaData();
            Q_EMIT metaDataChanged();
        });
        connect(inner, &QNetworkReply::readyRead, this, &QIODevice::readyRead);
        connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
        connect(inner, &QNetworkReply::finished, this, [this] {
            copyMetaData();
            setUrl(m_inner->url());
            if (m_inner->error() != NoError)
                setError(m_inner->error(), m_inner->errorString());
            end();
        });
    }

    void abort() override
    {
        if (isFinished())
            return;
        if (m_inner) {
            m_inner->abort(); // its finished() ends this reply
            return;
        }
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        end();
    }
    void close() override
    {
        abort();
        QNetworkReply::close();
    }
    qint64 bytesAvailable() const override
    {
        return QNetworkReply::bytesAvailable() + (m_inner ? m_inner->bytesAvailable() : 0);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = m_inner ? m_inner->read(data, maxSize) : 0;
        return read == 0 && isFinished() ? -1 : read;
    }

private:
    void copyMetaData()
    {
        for (const auto& [name, value] : m_inner->rawHeaderPairs())
            setRawHeader(name, value);
        for (const auto attribute : {QNetworkRequest::HttpStatusCodeAttribute,
                 QNetworkRequest::HttpReasonPhraseAttribute, QNetworkRequest::RedirectionTargetAttribute})
            setAttribute(attribute, m_inner->attribute(attribute));
    }

    void end()
    {
        setFinished(true);
        if (error() != NoError)
            Q_EMIT errorOccurred(error());
        Q_EMIT finished();
    }

    QPointer<QNetworkReply> m_inner;
};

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
        auto* picture = new PictureReply(request, this);
        m_waiting.push_back(picture);
        // Started from the event loop: the engine connects to the reply after this returns.
        QMetaObject::invokeMethod(this, [this] { startWaiting(); }, Qt::QueuedConnection);
        return picture;
    }

private:
    void startWaiting()
    {
        while (m_inFlight < kPicturesInFlight && !m_waiting.empty()) {
            QPointer<PictureReply> picture = m_waiting.front();
            m_waiting.pop_front();
            if (!picture || !picture->waiting())
                continue; // closed or deleted while it waited
            ++m_inFlight;
            QNetworkReply* reply = QNetworkAccessManager::createRequest(GetOperation, picture->request(), nullptr);
            watch(reply, picture->request().url());
            // Its place is free when it ends, or when it goes with a picture the engine let go of.
            auto counted = std::make_shared<bool>(true);
            const auto release = [this, counted] {
                if (!std::exchange(*counted, false))
                    return;
                --m_inFlight;
                QMetaObject::invokeMethod(this, [this] { startWaiting(); }, Qt::QueuedConnection);
            };
            connect(reply, &QNetworkReply::finished, this, release);
            connect(reply, &QObject::destroyed, this, release);
            picture->start(reply);
        }
    }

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
    int m_inFlight = 0;
    std::deque<QPointer<PictureReply>> m_waiting;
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

QString screenPictureAddress(const QString& address)
{
    // A "data:" address is the picture itself, Base64 (4 characters for 3 bytes) after a short head.
    constexpr qsizetype kMaxDataAddress = badge::maxPictureBytes / 3 * 4 + 1024;
    if (address.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return address.size() <= kMaxDataAddress ? address : QString();
    const QUrl url(address);
    if (HttpService::refusalReason(url) || !url.userInfo().isEmpty())
        return {};
    return address;
}

} // namespace tessaly
