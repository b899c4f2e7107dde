/*
 * Checks an HTTP client against small servers on the loopback interface: which addresses it
 * refuses, how it hands over an answer, and how it reports a request that gets none. RawServer
 * plays the other side with canned bytes and keeps what it received, so tests can count
 * connections and requests. Its fields are read when data arrives, so a test sets them before
 * sending. The server lives on the test's thread and answers only while the event loop runs, as it
 * does during the waits.
 */
#include "host/Error.h"
#include "host/HttpService.h"

#include "support/Await.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

using namespace tessaly;
using namespace std::chrono_literals;

namespace {
// A loopback server that answers every request with `answer` (or nothing when it is empty),
// and closes the connection after writing when `close` is set.
class RawServer : public QTcpServer {
public:
    QByteArray answer;
    bool close = true;
    // Hang up on every request the moment it has arrived, without an answer.
    bool hangUp = false;
    // When not empty: one answer per whole request, in order, each closing its connection.
    QList<QByteArray> answers;
    int connections = 0;
    QByteArray received;

    // This text ends each request line, so counting it over the bytes of all connections gives the
    // number of requests, repeats included.
    int requests() const { return int(received.count(" HTTP/1.1\r\n")); }

    RawServer()
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not clash;
        // url() asks for the number afterwards.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the loop empties the queue.
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                // The modes are tried in the order hangUp, answers, answer. The first two wait for
                // the whole request, the last responds to whatever has arrived. With the socket as
                // context, the handler goes away together with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray data = socket->readAll();
                    received += data;
                    if (hangUp && wholeRequest(socket, data)) {
                        // abort() drops the connection at once, while disconnectFromHost() below
                        // first sends what is still to be written.
                        socket->abort();
                        return;
                    }
                    if (!answers.isEmpty()) {
                        if (wholeRequest(socket, data)) {
                            // Each answer is used up, so a repeated request would get the next one
                            // in the list.
                            socket->write(answers.takeFirst());
                            socket->disconnectFromHost();
                        }
                        return;
                    }
                    if (answer.isEmpty())
                        return;
                    socket->write(answer);
                    if (close)
                        socket->disconnectFromHost();
                });
            }
        });
    }
    // True once the head and as many body bytes as it announces have arrived on `socket`.
    static bool wholeRequest(QTcpSocket* socket, const QByteArray& data)
    {
        // A request can arrive in pieces, so the bytes are gathered in a property of the socket,
        // apart from other connections. Pass only new data: bytes handed in twice would be counted
        // twice.
        const QByteArray soFar = socket->property("soFar").toByteArray() + data;
        socket->setProperty("soFar", soFar);
        const qsizetype headEnd = soFar.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Stays 0 when no length is announced, so a request without a body is whole as soon as its
        // head is.
        qsizetype length = 0;
        for (const QByteArray& line : soFar.left(headEnd).split('\n')) {
            // The name with its colon is 15 characters long. trimmed() removes the blank after it
            // and the \r that splitting at \n leaves behind.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // headEnd is where the four bytes between head and body begin. With headEnd at 100 and 106
        // bytes so far, 106 - 104 = 2 body bytes have arrived.
        return soFar.size() - (headEnd + 4) >= length;
    }
    QUrl url(const QString& path = QStringLiteral("/")) const
    {
        // The host is given by name, because the client refuses plain http to 127.0.0.1.
        return QUrl(QStringLiteral("http://localhost:%1%2").arg(serverPort()).arg(path));
    }
};

} // namespace

class TestHttpService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowList_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https any host") << "https://api.example.org/events/" << true;
        QTest::newRow("https with port") << "https://example.org:8443/x" << true;
        QTest::newRow("http localhost") << "http://localhost/x" << true;
        QTest::newRow("http localhost any port") << "http://localhost:8182/x" << true;
        // Host names do not depend on case, and QUrl stores them in lower case.
        QTest::newRow("http localhost upper case") << "http://LOCALHOST:1/" << true;
        QTest::newRow("http other host") << "http://example.org/" << false;
        // For plain http the name localhost counts, not the machine it leads to, so the loopback
        // address is refused.
        QTest::newRow("http loopback address") << "http://127.0.0.1/" << false;
        QTest::newRow("http localhost lookalike") << "http://localhost.example.org/" << false;
        // The part before the @ is user information and the host is example.org. A comparison with
        // the start of the text would let this row and the one above through.
        QTest::newRow("http userinfo trick") << "http://localhost@example.org/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.org/" << false;
        QTest::newRow("no scheme") << "example.org" << false;
        QTest::newRow("empty") << "" << false;
    }

    void allowList()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // refusalReason() holds a value when the address is refused, hence the negation.
        QCOMPARE(!HttpService::refusalReason(QUrl(url)).has_value(), allowed);
    }

    void refusedAddressSendsNothing()
    {
        RawServer server;
        HttpService http;
        HttpRequest request;
        // A server does listen at this address, so a connection count of 0 shows that the request
        // was held back and did not merely fail.
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        QVERIFY(test::failureOf(http.send(request)).startsWith(QStringLiteral("Request refused")));
        QCOMPARE(server.connections, 0);
    }

    void collectsStatusHeadersAndBody()
    {
        RawServer server;
        server.answer = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\namount-all: 7\r\n"
                        "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
        HttpService http;
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/login/"));
        request.body = QByteArray("{}");
        const HttpResponse response = test::await(http.send(request));
        // An answer with an error status is still an answer: send() returns it, and ok() tells the
        // caller that it is no success.
        QCOMPARE(response.status, 404);
        QVERIFY(!response.ok());
        // Header names are looked up without regard to case: sent as amount-all, found as
        // Amount-All.
        QCOMPARE(response.header("Amount-All").value_or(""), QByteArray("7"));
        QCOMPARE(response.body, QByteArray("{}"));
    }

    void failuresWithoutAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("never answers") << QByteArray() << false << "Request timed out";
        // The head announces 100 bytes and 5 arrive. A close at that point is a network error,
        // while the next row keeps the connection open and runs into the timeout. The partial body
        // is not handed over as a response in either case.
        QTest::newRow("hangs up mid-body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":") << true
                                           << "Network error";
        QTest::newRow("stalls mid-body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":") << false
                                         << "Request timed out";
        // A redirect target has to pass the same rules as the first address, otherwise an allowed
        // server could lead the client to a refused one.
        QTest::newRow("redirect to refused address")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://example.org/\r\nContent-Length: 0\r\n\r\n") << true
            << "Network error";
        QTest::newRow("body over the limit") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n")
                                                    + QByteArray(5000, 'x')
                                             << true << "Response from localhost is larger";
    }

    void failuresWithoutAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, close);
        QFETCH(QString, messageStart);
        RawServer server;
        server.answer = answer;
        server.close = close;
        HttpService http;
        // Short, so that the rows in which the server falls silent end quickly.
        http.setIdleTimeout(400ms);
        // The last row sends 5000 bytes against this limit of 1000; the bodies in the other rows
        // stay below it.
        http.setMaxBodySize(1000);
        HttpRequest request;
        request.url = server.url();
        const QString message = test::failureOf(http.send(request));
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
    }

    void requestWithBodyIsSentOnceWhenTheConnectionDrops_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body"); // null: none
        QTest::newRow("POST with body") << QByteArray("POST") << QByteArray("{\"refresh_token\":\"r\"}");
        QTest::newRow("PUT with body") << QByteArray("PUT") << QByteArray("{}");
        QTest::newRow("POST without body") << QByteArray("POST") << QByteArray();
    }

    void requestWithBodyIsSentOnceWhenTheConnectionDrops()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        RawServer server;
        // The connection drops after the whole request has arrived, when a client cannot know
        // whether the server acted on it. A repeat could carry out the same action twice, such as
        // spending a refresh token.
        server.hangUp = true;
        HttpService http;
        HttpRequest request;
        request.method = method;
        request.url = server.url(QStringLiteral("/oauth/token/"));
        if (!body.isNull())
            request.body = body;
        const QString message = test::failureOf(http.send(request));
        QVERIFY2(message.startsWith(QStringLiteral("Network error")), qPrintable(message));
        QTest::qWait(300); // time for a repeat to arrive, were there one
        QCOMPARE(server.requests(), 1);
        // Without a body the null array adds nothing, so the bytes have to end with the blank line
        // after the head.
        QVERIFY(server.received.endsWith("\r\n\r\n" + body));

        // The same service goes on working on a new connection.
        RawServer next;
        next.answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        request.url = next.url(QStringLiteral("/oauth/token/"));
        QCOMPARE(test::await(http.send(request)).status, 200);
        QCOMPARE(next.requests(), 1);
    }

    // 307 and 308 ask for the body to go out again: the platform never redirects a request with
    // a body, and once sent it stays sent.
    void redirectKeepingTheMethodIsNotFollowedWithTheBody()
    {
        RawServer server;
        // The second answer would let a repeat succeed, so a client that followed the redirect
        // would fail both the message check and the count.
        server.answers = {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /login/v2/\r\nContent-Length: 0\r\n\r\n",
                          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"};
        HttpService http;
        HttpRequest request;
        request.method = "POST";
        request.url = server.url(QStringLiteral("/login/"));
        request.body = QByteArray("{\"email\":\"a@b.test\"}");
        const QString message = test::failureOf(http.send(request));
        QVERIFY2(message.startsWith(QStringLiteral("Network error: localhost answered 307")), qPrintable(message));
        QTest::qWait(300);
        QCOMPARE(server.requests(), 1);
    }

    void connectionRefusedIsANetworkError()
    {
        quint16 port;
        {
            // The probe finds a free port and gives it up at the end of the block, so nothing
            // listens there when the request goes out.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        HttpService http;
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://localhost:%1/").arg(port));
        QVERIFY(test::failureOf(http.send(request)).startsWith(QStringLiteral("Network error")));
    }
};

QTEST_GUILESS_MAIN(TestHttpService)
#include "tst_http_service.moc"
