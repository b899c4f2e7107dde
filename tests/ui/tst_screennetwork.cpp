// The screens' pictures go through the engine's network under the picture rules: a file above
// 20 MB is stopped early whether or not its size is announced, an error answer or a file that
// is no picture fails, and a failed address is not requested again while the screen is open.
// Against a local HTTP server that counts requests and the bytes it got out. Picture addresses
// from platform records reach the screens only when the engine would fetch them through that
// network: a local file, the program's resources or a relative address show the placeholder.

#include "ui/events/EventListModel.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/ScreenNetwork.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tessaly;

namespace {

constexpr qint64 kHugeBytes = 300LL * 1024 * 1024;
constexpr qint64 kChunk = 256 * 1024;

// Answers by path; a large file is sent in chunks as fast as the client takes them.
class PictureServer : public QObject {
public:
    PictureServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    QString url(const char* path) const
    {
        return QStringLiteral("http://localhost:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

    QHash<QString, int> requests;
    QHash<QString, qint64> bodyBytes;
    int slowOpen = 0; // "/slow/..." requests not answered yet
    int mostSlowOpen = 0;

private:
    void answer(QTcpSocket* socket)
    {
        m_pending[socket] += socket->readAll();
        if (!m_pending[socket].contains("\r\n\r\n"))
            return;
        const QByteArray head = m_pending.take(socket);
        const QString path = QString::fromLatin1(head.split(' ').value(1));
        ++requests[path];
        if (path == QLatin1String("/missing.png")) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        } else if (path == QLatin1String("/page.png")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\n"
                          "Connection: close\r\n\r\n<html></html>");
            socket->disconnectFromHost();
        } else if (path.startsWith(QLatin1String("/slow/"))) {
            // A small picture, a moment later.
            mostSlowOpen = std::max(mostSlowOpen, ++slowOpen);
            QTimer::singleShot(300, socket, [this, socket] {
                --slowOpen;
                QImage image(16, 16, QImage::Format_RGB32);
                image.fill(Qt::blue);
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                    + QByteArray::number(png.size()) + "\r\n\r\n" + png);
            });
        } else if (path == QLatin1String("/announced.jpg") || path == QLatin1String("/unannounced.jpg")) {
            QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n";
            if (path == QLatin1String("/announced.jpg"))
                header += "Content-Length: " + QByteArray::number(kHugeBytes) + "\r\n";
            socket->write(header + "\r\n");
            // A JPEG's start, then filler, each chunk once the one before has left.
            const auto more = [this, socket, path] {
                if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > kChunk
                    || bodyBytes[path] >= kHugeBytes)
                    return;
                QByteArray chunk(kChunk, '\0');
                if (bodyBytes[path] == 0)
                    chunk.replace(0, 3, "\xff\xd8\xff");
                bodyBytes[path] += socket->write(chunk);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        }
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

} // namespace

class TestScreenNetwork : public QObject {
    Q_OBJECT

    PictureServer m_server;
    AppServices m_services;
    QQmlEngine m_engine;

    // An Image of `url` (as a card makes one), once its load has ended.
    int loadStatus(const QString& url)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nImage { asynchronous: true; sourceSize.width: 80 }", QUrl());
        std::unique_ptr<QObject> image(component.create());
        if (!image)
            return -1;
        image->setProperty("source", url);
        QElapsedTimer timer;
        timer.start();
        while (image->property("status").toInt() == 2 && timer.elapsed() < 30000) // Image.Loading
            QTest::qWait(10);
        return image->property("status").toInt();
    }

private Q_SLOTS:
    void initTestCase() { m_services.attachTo(m_engine); }

    void init() { screenNetworkFactory().forgetFailures(); }

    // Refused by size: with Content-Length at once, without it once 20 MB have come in.
    void largePictureIsStopped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("size announced") << "/announced.jpg";
        QTest::newRow("size not announced") << "/unannounced.jpg";
    }
    void largePictureIsStopped()
    {
        QFETCH(QString, path);
        QCOMPARE(loadStatus(m_server.url(qPrintable(path))), 3); // Image.Error
        QCOMPARE(m_server.requests.value(path), 1);
        // What left the server before the stop: the limit, and what the network thread read
        // ahead and the loopback connection buffered meanwhile; far from the whole file.
        QVERIFY2(m_server.bodyBytes.value(path) < kHugeBytes / 3, qPrintable(QString::number(m_server.bodyBytes.value(path))));
        if (path == QLatin1String("/unannounced.jpg"))
            QVERIFY(m_server.bodyBytes.value(path) > 20LL * 1024 * 1024 - kChunk);
    }

    // A failed address is asked once while the screen is open, and again on the next screen.
    void failedPictureIsNotFetchedAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("not found") << "/missing.png";
        QTest::newRow("not a picture") << "/page.png";
        QTest::newRow("too large") << "/announced.jpg";
    }
    void failedPictureIsNotFetchedAgain()
    {
        QFETCH(QString, path);
        const int before = m_server.requests.value(path);
        const QString url = m_server.url(qPrintable(path));
        QCOMPARE(loadStatus(url), 3);
        QCOMPARE(loadStatus(url), 3);
        QCOMPARE(loadStatus(url), 3);
        QCOMPARE(m_server.requests.value(path), before + 1);
        screenNetworkFactory().forgetFailures();
        QCOMPARE(loadStatus(url), 3);
        QCOMPARE(m_server.requests.value(path), before + 2);
    }

    // Every picture of a screenful comes, but only two downloads run at a time: each is held
    // whole until it is decoded.
    void fewDownloadsAtOnce()
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nImage { asynchronous: true; sourceSize.width: 16 }", QUrl());
        std::vector<std::unique_ptr<QObject>> images;
        for (int i = 0; i < 8; ++i) {
            images.emplace_back(component.create());
            QVERIFY(images.back());
            images.back()->setProperty("source", m_server.url(qPrintable(QStringLiteral("/slow/%1.png").arg(i))));
        }
        for (const auto& image : images)
            QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, 15000); // Image.Ready
        QCOMPARE(m_server.mostSlowOpen, 2);
    }

    // Only https://, and http:// to localhost: the others are not sent at all.
    void otherAddressesAreNotFetched()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        QCOMPARE(loadStatus(QStringLiteral("http://127.0.0.1:%1/x.png").arg(other.serverPort())), 3);
        QCOMPARE(loadStatus(QStringLiteral("ftp://localhost:%1/x.png").arg(other.serverPort())), 3);
        QTest::qWait(100);
        QVERIFY(!other.hasPendingConnections());
    }

    void pictureAddressesFromOutside_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        QTest::newRow("https") << "https://cdn.example.com/p/1.jpg" << true;
        QTest::newRow("http to localhost") << "http://localhost:8080/p/1.jpg" << true;
        QTest::newRow("small data") << "data:image/png;base64,iVBORw0KGgo=" << true;
        QTest::newRow("none") << "" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("local file, upper case") << "FILE:///etc/passwd" << false;
        QTest::newRow("program resource") << "qrc:/assets/icons/tessaly.svg" << false;
        QTest::newRow("relative") << "avatar.png" << false;
        QTest::newRow("absolute path") << "/etc/passwd" << false;
        QTest::newRow("http elsewhere") << "http://cdn.example.com/p/1.jpg" << false;
        QTest::newRow("credentials") << "https://user:secret@cdn.example.com/p/1.jpg" << false;
        QTest::newRow("ftp") << "ftp://cdn.example.com/p/1.jpg" << false;
        QTest::newRow("data beyond 20 MB")
            << QStringLiteral("data:image/png;base64,") + QString(28 * 1024 * 1024, QLatin1Char('A')) << false;
    }
    void pictureAddressesFromOutside()
    {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        QCOMPARE(screenPictureAddress(address), shown ? address : QString());
    }

    // The engine itself would show a picture file of this machine; as a participant's or an
    // event's picture it is not even handed to the screen.
    void localFilePictureShowsThePlaceholder()
    {
        QTemporaryDir dir;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString file = dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(file));
        const QString address = QUrl::fromLocalFile(file).toString();
        QCOMPARE(loadStatus(address), 1); // Image.Ready: read from the disk past the network access

        ParticipantListModel participants;
        participants.reset(Json::array({Json {{"id", 1}, {"firstName", "Ada"}, {"profilePicture", toStd(address)}}}));
        const QVariant avatar = participants.index(0).data(ParticipantListModel::PictureRole);
        QCOMPARE(avatar.toString(), QString());
        QCOMPARE(loadStatus(avatar.toString()), 0); // Image.Null: the initials show

        EventListModel events;
        events.reset(Json::array({Json {{"id", 1}, {"name", "Expo"}, {"image", toStd(address)}}}));
        QCOMPARE(events.index(0).data(EventListModel::ImageRole).toString(), QString());
    }
};

QTEST_MAIN(TestScreenNetwork)
#include "tst_screennetwork.moc"
