// The print-service connection against a real WebSocket server on loopback: a long message
// given in pieces arrives whole while only a little of it waits in the connection at a time;
// pings are answered; either side's close ends the connection; a refused upgrade is an error.

#include "printing/QzSocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace tessaly;

// One server listens for the whole run, and each test opens its own QzSocket to it through
// connectSocket(). The server's side of that connection is put in m_peers, so a test can act as
// the service and check what really crossed the wire.
class TestQzSocket : public QObject {
    Q_OBJECT

    QWebSocketServer m_server {QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    // Grows by one for each accepted connection and is not emptied between tests, so the current
    // test's peer is the last entry. The server is the parent of these sockets and deletes them.
    QList<QWebSocket*> m_peers;

    // The port is known only once listen() has run in initTestCase().
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }

    // A connected socket and the server's side of it.
    QWebSocket* connectSocket(QzSocket& socket)
    {
        // The spy has to exist before open(), or a quick connection could be missed and the wait
        // would run its full five seconds.
        QSignalSpy connected(&socket, &QzSocket::connected);
        socket.open(url());
        if (!connected.wait(5000) || m_peers.isEmpty())
            return nullptr;
        return m_peers.last();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With no port given, the system picks a free one, so parallel runs don't collide.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections. The loop takes them until
            // nextPendingConnection() returns null.
            while (QWebSocket* peer = m_server.nextPendingConnection())
                m_peers.append(peer);
        });
    }

    void longMessageInPiecesArrivesWhole()
    {
        QzSocket socket;
        QWebSocket* peer = connectSocket(socket);
        QVERIFY(peer);
        // 30 MiB, far above the 4 MiB limit checked below. The bytes can start uninitialized
        // because the loop writes each one.
        QByteArray body(30 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char('A' + i % 26);
        // The wrapping adds 9 bytes before the body and 2 after it, which is the 11 in the size
        // check below.
        const QList<QByteArray> pieces {"{\"data\":\"", body, "\"}"};
        QString received;
        connect(peer, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received = text; });
        qint64 mostHandedOver = 0;
        // Reaches into QzSocket for the TCP socket among its child objects, since what waits there
        // isn't visible from pendingBytes() alone.
        QTcpSocket* tcp = socket.findChild<QTcpSocket*>();
        QVERIFY(tcp);
        connect(tcp, &QTcpSocket::bytesWritten, this,
            [&] { mostHandedOver = std::max(mostHandedOver, tcp->bytesToWrite()); });
        socket.sendText(pieces);
        // Read before the event loop runs again, so it shows what sendText() itself leaves queued,
        // not the result of later draining.
        QCOMPARE_LT(socket.pendingBytes(), body.size());
        // The peer emits its signal once, for the joined message, so a non-empty text means the
        // last fragment has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 30000);
        QCOMPARE(received.size(), body.size() + 11);
        QVERIFY(received.startsWith(QLatin1String("{\"data\":\"ABC")));
        QVERIFY(received.endsWith(QLatin1String("\"}")));
        QCOMPARE(received.toLatin1(), pieces.join());
        QCOMPARE(socket.pendingBytes(), 0);
        // What waits in the connection is a few fragments, never the message.
        QCOMPARE_LT(mostHandedOver, 4 * 1024 * 1024);

        // Short replies come back as text.
        QSignalSpy texts(&socket, &QzSocket::textMessageReceived);
        // The ü takes two bytes in UTF-8, so a reply decoded as Latin-1 would fail the comparison.
        peer->sendTextMessage(QStringLiteral("{\"uid\":\"a1\",\"result\":\"ü\"}"));
        QVERIFY(texts.wait(5000));
        QCOMPARE(texts.at(0).at(0).toString(), QStringLiteral("{\"uid\":\"a1\",\"result\":\"ü\"}"));
    }

    void pingIsAnswered()
    {
        QzSocket socket;
        QWebSocket* peer = connectSocket(socket);
        QVERIFY(peer);
        QSignalSpy pong(peer, &QWebSocket::pong);
        peer->ping("are you there");
        QVERIFY(pong.wait(5000));
        // Argument 0 of pong is the round-trip time and argument 1 the payload, which a WebSocket
        // pong must echo unchanged.
        QCOMPARE(pong.at(0).at(1).toByteArray(), QByteArray("are you there"));
    }

    void closeFromEitherSide_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("we close") << true;
        QTest::newRow("the service closes") << false;
    }
    void closeFromEitherSide()
    {
        QFETCH(bool, ours);
        QzSocket socket;
        QWebSocket* peer = connectSocket(socket);
        QVERIFY(peer);
        QSignalSpy peerGone(peer, &QWebSocket::disconnected);
        QSignalSpy gone(&socket, &QzSocket::disconnected);
        if (ours)
            socket.close(4003, QStringLiteral("Connected to incompatible QZ Tray version"));
        else
            peer->close(QWebSocketProtocol::CloseCodeGoingAway);
        QVERIFY(gone.wait(5000));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // The two ends finish in no fixed order; this passes whether the peer's signal came before
        // or after ours.
        QTRY_COMPARE(peerGone.size(), 1);
        if (ours) {
            // Cast to int because 4003 is in the range left to applications and has no name in
            // Qt's enum.
            QCOMPARE(int(peer->closeCode()), 4003);
            QCOMPARE(peer->closeReason(), QStringLiteral("Connected to incompatible QZ Tray version"));
        }
    }

    void refusedUpgradeIsAnError()
    {
        QTcpServer http;
        QVERIFY(http.listen(QHostAddress::LocalHost));
        // A plain TCP server answers the upgrade request with 403 instead of 101, so the TCP
        // connection succeeds and only the WebSocket handshake fails.
        connect(&http, &QTcpServer::newConnection, this, [&http] {
            QTcpSocket* client = http.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, client, [client] {
                client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
            });
        });
        QzSocket socket;
        QSignalSpy failed(&socket, &QzSocket::errorOccurred);
        QSignalSpy connected(&socket, &QzSocket::connected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(http.serverPort())));
        QVERIFY(failed.wait(5000));
        QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("403")));
        // The TCP connection did come up, but connected() must wait for the upgrade and so may not
        // have fired.
        QCOMPARE(connected.size(), 0);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }
};

QTEST_MAIN(TestQzSocket)
#include "tst_qzsocket.moc"
