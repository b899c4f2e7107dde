#pragma once

#include <QMutex>
#include <QQmlNetworkAccessManagerFactory>
#include <QSet>
#include <QString>

class QQmlEngine;
class QUrl;

namespace tessaly {

// The network access of the interface's QML engine, which fetches the pictures the screens show
// (avatars, event pictures, logos) under the rules of the badge's picture fetch: GET only,
// https:// (http:// to localhost only) without cookies or credentials, redirects followed only
// to such addresses, no file above 20 MB (stopped as soon as its size shows), a 30 s transfer
// time-out. An address whose fetch failed (error status, refused, too large, not a picture) is
// not requested again until forgetFailures(), which the shell calls when the screen changes.
// create() runs on the engine's loader threads too.
class ScreenNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override;

    bool hasFailed(const QUrl& url) const;
    void markFailed(const QUrl& url);
    void forgetFailures();

private:
    mutable QMutex m_mutex;
    QSet<QString> m_failed;
};

// The process's one factory.
ScreenNetworkFactory& screenNetworkFactory();

// A picture address from outside (a platform record) as the screens may load it: https://,
// http://localhost, or a "data:" address no larger than a picture may be; otherwise an empty
// text, which shows the placeholder. The engine reads any other address (a local file, the
// program's own resources, an address relative to the screen's file) by itself, past the
// network access above.
QString screenPictureAddress(const QString& address);

} // namespace tessaly
