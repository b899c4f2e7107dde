// The print-service client against the stand-in service over real loopback WebSockets.

#include "host/Error.h"
#include "printing/QzMessages.h"
#include "PrintingFixture.h"
#include "support/Await.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QWebSocket>

using namespace tessaly;
using test::await;

namespace {

// One label's PDF as Base64 text, as the dispatcher hands it to the client.
const QByteArray kPdfBase64 = test::makePdf(62, 100).toBase64();

// Runs the task to its end and returns the message of the Error it threw, or an empty string if it
// succeeded. Comparing with QString() therefore asserts success. Exceptions of other types pass
// through and fail the test.
QString errorOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

// Awaits `job` and notes its label (and error, if any) in completion order.
QCoro::Task<void> noteCompletion(QCoro::Task<void> job, QString label, QStringList* order)
{
    // The job and label are taken by value, so they live in the coroutine's frame while it is
    // suspended. The list is only pointed to and must outlive the task.
    try {
        co_await job;
        order->append(label);
    } catch (const Error& e) {
        // A failure is noted in place of the bare label, for example "Broken: Paper jam", so one
        // list shows both order and outcome.
        order->append(label + QStringLiteral(": ") + e.message());
    }
}

// Gives the names in the object's own order, so comparing them checks the order of members too.
// The expected lists aren't alphabetical, so this relies on Json keeping insertion order.
std::vector<std::string> memberNames(const Json& object)
{
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items())
        names.push_back(key);
    return names;
}

// Gives an empty array when the file can't be opened.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A raw WebSocket to the stand-in, for messages our client would never send.
class RawPeer {
public:
    // Blocks until the connection is up, for at most five seconds, so that a test can call
    // exchange() straight away.
    explicit RawPeer(const QString& endpoint)
    {
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(QUrl(endpoint));
        connected.wait(5000);
    }
    // Sends one message and takes the next text frame as its reply without comparing uids, so
    // exchanges must run one after another. Without a frame within five seconds the result is a
    // null Json.
    Json exchange(const Json& message)
    {
        QSignalSpy reply(&m_socket, &QWebSocket::textMessageReceived);
        m_socket.sendTextMessage(toQt(dumpCompact(message)));
        if (!reply.wait(5000))
            return Json();
        return *parseJson(reply.first().first().toString().toUtf8());
    }
    // Presents the shared test certificate; true when the service took it.
    bool presentCertificate()
    {
        const Json answer = exchange(qz::certificateMessage(
            QString::fromUtf8(readAll(test::TestCredentials::shared().certificateFile())), qz::nowMillis(),
            qz::makeUid(), Json {{"x", 0}, {"y", 0}}));
        // A timeout gives null, which is not an object, so silence counts as a refusal.
        return answer.is_object() && !answer.contains("error");
    }
    // A call signed with the shared test key, as the client would send it.
    Json signedCall(const std::string& call, const Json& params)
    {
        // One timestamp goes into both the signed text and the message. Reading the clock twice
        // could give two values, and the signature would no longer match.
        const qint64 timestamp = qz::nowMillis();
        const QByteArray signature = qz::signText(
            qz::textToSign(call, params, timestamp), readAll(test::TestCredentials::shared().keyFile()));
        return exchange(
            qz::requestMessage(call, params, signature, timestamp, qz::makeUid(), Json {{"x", 0}, {"y", 0}}));
    }

private:
    QWebSocket m_socket;
};

// Starting point for the tests: the named printers, with the other options at their defaults until
// a test changes them.
sim::PrintSimOptions printers(QStringList names)
{
    sim::PrintSimOptions options;
    options.printers = std::move(names);
    return options;
}

} // namespace

// Builds the params of a "print" call in the order the client uses: printer, options, data. Null
// options leave the member out altogether, which is how the "no options" row gets its message.
Json printParams(const std::string& printer, const Json& options, const Json& data)
{
    Json params = Json::object();
    params["printer"] = Json {{"name", printer}};
    if (!options.is_null())
        params["options"] = options;
    params["data"] = data;
    return params;
}

// Wraps the bytes as a one-element data array in Base64. An empty type leaves that member out
// instead of sending an empty string. The format says "pdf" whatever the bytes are, so a row can
// send something else under that name.
Json dataOf(const std::string& type, const QByteArray& bytes)
{
    Json element = Json::object();
    if (!type.empty())
        element["type"] = type;
    element["format"] = "pdf";
    element["flavor"] = "base64";
    element["data"] = bytes.toBase64().toStdString();
    return Json::array({element});
}

class TstQzTrayClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::TestCredentials::shared(); }

    void handshakeThenSignedCalls()
    {
        auto sim = test::startSim(printers({"Front", "Back"}));
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QSignalSpy changed(&client, &QzTrayClient::connectedChanged);
        QVERIFY(!client.isConnected());
        QVERIFY(await(client.ensureConnected()));
        QVERIFY(client.isConnected());
        QCOMPARE(client.serviceVersion(), sim::PrintSimServer::kVersion);
        // A single change, from down to up; the steps of the handshake don't show as changes of
        // their own.
        QCOMPARE(changed.size(), 1);

        QCOMPARE(await(client.listPrinters()), (QStringList {"Front", "Back"}));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json {{"copies", 2}}, kPdfBase64)),
            QString());

        const QList<Json>& got = sim->received();
        // In order: getVersion, the certificate, printers.find from listPrinters(), and print from
        // sendPdfJob(). The indexes below follow this order.
        QCOMPARE(got.size(), 4);
        QCOMPARE(memberNames(got[0]), (std::vector<std::string> {"call", "timestamp", "uid", "position"}));
        QCOMPARE(got[0]["call"], Json("getVersion"));
        QCOMPARE(
            memberNames(got[1]), (std::vector<std::string> {"certificate", "timestamp", "uid", "position"}));
        QCOMPARE(toQt(got[1]["certificate"].get<std::string>()),
            QString::fromUtf8(readAll(test::TestCredentials::shared().certificateFile())));
        const std::vector<std::string> signedMembers {
            "call", "params", "signature", "timestamp", "uid", "position", "signAlgorithm"};
        QCOMPARE(memberNames(got[2]), signedMembers);
        // A call without arguments still carries an empty params object, not null, because params
        // is part of the signed text.
        QCOMPARE(got[2]["params"], Json::object());
        QCOMPARE(got[2]["signAlgorithm"], Json("SHA512"));
        QCOMPARE(memberNames(got[3]), signedMembers);
        QCOMPARE(memberNames(got[3]["params"]), (std::vector<std::string> {"printer", "options", "data"}));
        QCOMPARE(got[3]["params"]["options"]["copies"], Json(2));
        // The caller gave only copies; the client fills in the other 20 options itself.
        QCOMPARE(got[3]["params"]["options"].size(), size_t(21));
        static const QRegularExpression uid(QStringLiteral("^[0-9a-z]{6}$"));
        // The unsigned handshake messages need a well-formed uid as well, so the whole list is
        // checked.
        for (const Json& message : got)
            QVERIFY(uid.match(toQt(message["uid"].get<std::string>())).hasMatch());

        QCOMPARE(sim->blockedCount(), 0);
        QCOMPARE(sim->jobs().size(), 1);
        QCOMPARE(sim->jobs().first().printer, QStringLiteral("Front"));
        QCOMPARE(sim->connectionCount(), 1);
        QVERIFY(sim->violations().isEmpty());
    }

    void standInRefusesForeignOrReorderedSignatures()
    {
        auto sim = test::startSim(printers({"Front"}));
        const QByteArray certificate = readAll(test::TestCredentials::shared().certificateFile());
        const QByteArray key = readAll(test::TestCredentials::shared().keyFile());
        RawPeer peer(sim->endpoint());
        const Json position = Json {{"x", 0}, {"y", 0}};
        QVERIFY(!peer.exchange(qz::certificateMessage(
                                   QString::fromUtf8(certificate), qz::nowMillis(), "000001", position))
                     .contains("error"));

        auto signedFind = [&](qint64 timestamp, bool reorder) {
            const QByteArray signature
                = qz::signText(qz::textToSign("printers.find", Json::object(), timestamp), key);
            Json message = Json::object();
            if (reorder) // same members, params before call: the rebuilt text differs from the signed one
                message["params"] = Json::object();
            message["call"] = "printers.find";
            if (!reorder)
                message["params"] = Json::object();
            message["signature"] = signature.toStdString();
            message["timestamp"] = timestamp;
            message["uid"] = qz::makeUid();
            message["signAlgorithm"] = "SHA512";
            return peer.exchange(message);
        };
        // The plain call must succeed first. It proves that the helper signs correctly, so the two
        // refusals after it come from the one thing each changes.
        QCOMPARE(signedFind(qz::nowMillis(), false)["result"], Json::array({"Front"}));
        QCOMPARE(signedFind(qz::nowMillis(), true)["error"], Json("Request blocked"));
        // The signature is valid for its own timestamp, and only the age is wrong: 16 * 60 * 1000
        // is 960000 ms, or 16 minutes in the past.
        QCOMPARE(signedFind(qz::nowMillis() - 16 * 60 * 1000, false)["error"], Json("Request blocked"));

        // Signed with a key that does not belong to the certificate presented.
        QTemporaryDir otherDir;
        const QString otherCertificate = otherDir.filePath(QStringLiteral("c.pem"));
        const QString otherKey = otherDir.filePath(QStringLiteral("k.pem"));
        qz::ensureCredentials(otherCertificate, otherKey);
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        // Only the key is swapped. The certificate stays the shared one and the handshake carries
        // no signature, so connecting still works and the mismatch shows at the first signed call.
        options.signingKeyFile = otherKey;
        QzTrayClient client(options);
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QStringLiteral("Request blocked"));
        // The reordered call, the old one and the one signed with the foreign key. The good call
        // isn't counted.
        QCOMPARE(sim->blockedCount(), 3);
        QVERIFY(sim->jobs().isEmpty());
    }

    void repliesOutOfOrderReachTheirCallers()
    {
        sim::PrintSimOptions options = printers({"Slow", "Fast", "Broken"});
        // Jobs are sent as Slow, Broken, Fast, but the delays of 300, 100 and 0 ms make the
        // replies come back in reverse. A client that matched replies by order instead of by uid
        // would give them to the wrong callers.
        options.printerDelayMs.insert(QStringLiteral("Slow"), 300);
        options.printerDelayMs.insert(QStringLiteral("Broken"), 100);
        options.failingPrinters.insert(QStringLiteral("Broken"), QStringLiteral("Paper jam"));
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));

        QStringList order;
        // A QCoro task starts running as soon as it is called, so all three jobs are under way
        // before the first await below.
        QCoro::Task<void> slow = noteCompletion(
            client.sendPdfJob(QStringLiteral("Slow"), Json::object(), kPdfBase64), "Slow", &order);
        QCoro::Task<void> broken = noteCompletion(
            client.sendPdfJob(QStringLiteral("Broken"), Json::object(), kPdfBase64), "Broken", &order);
        QCoro::Task<void> fast = noteCompletion(
            client.sendPdfJob(QStringLiteral("Fast"), Json::object(), kPdfBase64), "Fast", &order);
        // Waiting for the slowest first doesn't affect the result, because each coroutine adds
        // itself to the list when its own job ends.
        await(std::move(slow));
        await(std::move(broken));
        await(std::move(fast));
        // An error reply fails only its own call.
        QCOMPARE(order, (QStringList {"Fast", "Broken: Paper jam", "Slow"}));
        // Slow and Fast; a job that failed at the printer isn't recorded as taken.
        QCOMPARE(sim->jobs().size(), 2);
    }

    void concurrentCallersShareOneAttempt()
    {
        auto sim = test::startSim(printers({"Front"}));
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QFuture<bool> first = client.ensureConnected();
        // Called before the event loop has run, so the first attempt can't have finished, and this
        // caller has to join it.
        QFuture<bool> second = client.ensureConnected();
        QVERIFY(await(first));
        QVERIFY(await(second));
        QCOMPARE(sim->connectionCount(), 1);
        QVERIFY(await(client.ensureConnected())); // already up: nothing sent
        // The two handshake messages, sent once for all three calls.
        QCOMPARE(sim->received().size(), 2);
    }

    void unreachableServiceAfterThreePasses()
    {
        // Accepts the TCP connection and hangs up at once, noting when: one note per pass.
        QTcpServer hangUp;
        QVERIFY(hangUp.listen(QHostAddress::LocalHost, 0));
        QList<qint64> passes;
        QElapsedTimer clock;
        // The lambda uses the clock before it is started further down. That is fine because new
        // connections are reported from the event loop, which first runs inside await().
        connect(&hangUp, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = hangUp.nextPendingConnection()) {
                passes.append(clock.elapsed());
                socket->abort();
                socket->deleteLater();
            }
        });
        test::LogCapture log;
        // Two endpoints that fail in different ways: one accepts and hangs up, the other refuses.
        // Each pass tries both, but only the first is counted.
        QzTrayClient client(test::clientOptions(
            {QStringLiteral("ws://127.0.0.1:%1").arg(hangUp.serverPort()), test::closedEndpoint()}));
        clock.start();
        QVERIFY(!await(client.ensureConnected()));
        QCOMPARE(passes.size(), 3);
        for (int i = 1; i < 3; ++i) {
            // The wait between passes is about a second. The lower bound leaves room for a timer
            // that fires a little early, the upper one for a slow machine: passes at 0, 1005 and
            // 2010 ms give two gaps of 1005.
            const qint64 gap = passes[i] - passes[i - 1];
            QVERIFY2(gap >= 900 && gap < 2500, qPrintable(QString::number(gap)));
        }
        // Comparing the whole list also checks that six failed tries give one warning, not one for
        // each endpoint or pass.
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {
                QStringLiteral("QZ Tray not available: Unable to establish connection with QZ Tray")});
        QVERIFY(!client.isConnected());
        // Without a service the list is empty and no Error is thrown. This comes after the passes
        // are counted, since listPrinters() connects by itself when needed and could add more.
        QVERIFY(await(client.listPrinters()).isEmpty());
    }

    void closeDuringPrintThenReconnect()
    {
        sim::PrintSimOptions options = printers({"Front"});
        options.closeDuringJob = true;
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QSignalSpy changed(&client, &QzTrayClient::connectedChanged);
        QVERIFY(await(client.ensureConnected()));
        // The waiting job must end with an error when its connection goes, or its caller would
        // wait until the print timeout.
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QzTrayClient::kClosedBeforeResponse);
        QTRY_VERIFY(!client.isConnected());
        // Up once and down once.
        QCOMPARE(changed.size(), 2);

        sim->options().closeDuringJob = false;
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(sim->connectionCount(), 2);
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)), QString());
    }

    void singleNameIsListOfOne()
    {
        sim::PrintSimOptions options = printers({"Only"});
        options.singleNameFind = true;
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        // Nothing called ensureConnected() here, so this also shows that listPrinters() opens the
        // connection itself.
        QCOMPARE(await(client.listPrinters()), QStringList {QStringLiteral("Only")});
    }

    void incompatibleServiceIsClosedWith4003()
    {
        sim::PrintSimOptions options = printers({"Front"});
        // Valid JSON, but with neither a uid to match a call nor a type to mark an event, so the
        // client takes the other side for a different protocol and hangs up.
        options.badFrameOnPrint = QStringLiteral("{\"hello\":\"not the protocol\"}");
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QzTrayClient::kClosedBeforeResponse);
        QTRY_COMPARE(sim->lastCloseCode(), 4003);
        QVERIFY(!client.isConnected());
    }

    void strayFramesAreIgnored()
    {
        sim::PrintSimOptions options = printers({"Front"});
        options.junkBeforeReply = true; // binary, unknown uid and an event notice before each reply
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(await(client.listPrinters()), QStringList {QStringLiteral("Front")});
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)), QString());
        // Unlike the frames that lead to 4003, these are dropped without harm: the calls get their
        // own replies and the connection stays up.
        QVERIFY(client.isConnected());
    }

    void silentServiceTimesOut()
    {
        sim::PrintSimOptions options = printers({"Front"});
        options.neverAnswer = true;
        auto sim = test::startSim(options);
        QzTrayClient::Options clientOptions = test::clientOptions({sim->endpoint()});
        // Without retries there is a single pass, so the test ends after one 200 ms timeout and
        // exactly one warning.
        clientOptions.retries = 0;
        clientOptions.handshakeTimeout = std::chrono::milliseconds(200);
        clientOptions.printTimeout = std::chrono::milliseconds(200);
        test::LogCapture log;
        QzTrayClient client(clientOptions);
        QVERIFY(!await(client.ensureConnected()));
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {QStringLiteral("QZ Tray not available: No answer from QZ Tray within 0.2 seconds")});

        // Handshake answered, the job never: it fails and the connection stays.
        sim->options().neverAnswer = false;
        // From here the handshake is answered and only print calls are met with silence, which
        // brings printTimeout into play instead of handshakeTimeout.
        sim->options().neverAnswerPrint = true;
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QStringLiteral("No answer from QZ Tray within 0.2 seconds"));
        // A slow job says nothing about the connection, and closing it would fail other calls that
        // are still waiting.
        QVERIFY(client.isConnected());
    }

    void unreadableKeyFailsSigning()
    {
        auto sim = test::startSim(printers({"Front"}));
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        // The handshake presents only the certificate, so a missing key goes unnoticed until the
        // first call that must be signed.
        options.signingKeyFile = QStringLiteral("/nonexistent/key.pem");
        test::LogCapture log;
        QzTrayClient client(options);
        QVERIFY(await(client.ensureConnected()));
        // Counted after the handshake, so an equal count later proves that the unsigned job was
        // held back and not sent without a signature.
        const qsizetype before = sim->received().size();
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QzTrayClient::kSignFailed);
        QCOMPARE(sim->received().size(), before); // nothing sent
        const QStringList errors = log.of(QtCriticalMsg);
        QCOMPARE(errors.size(), 1);
        // The log names the key file so that the problem can be found, but must not carry any of
        // the key's text.
        QVERIFY(errors.first().startsWith(QStringLiteral("QZ signing failed: /nonexistent/key.pem")));
        QVERIFY(!errors.first().contains(QStringLiteral("PRIVATE KEY")));
    }

    void missingCertificateIsNotTrusted()
    {
        auto sim = test::startSim(printers({"Front"}));
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        options.certificateFile = QStringLiteral("/nonexistent/certificate.pem");
        test::LogCapture log;
        QzTrayClient client(options);
        QVERIFY(!await(client.ensureConnected()));
        // Takes the first warning because others may follow, such as the one for the failed
        // connection.
        QVERIFY(log.of(QtWarningMsg).first().startsWith(QStringLiteral("Failed to get certificate: ")));
        // Message 1 is the certificate step. It is still sent, with null in place of the text, so
        // the service decides about the anonymous caller.
        QVERIFY(sim->received()[1]["certificate"].is_null());

        // A service that lets anyone connect still blocks an anonymous caller's signed calls.
        sim->options().trustAnyCertificate = true;
        QVERIFY(await(client.ensureConnected()));
        QVERIFY(await(client.listPrinters()).isEmpty());
        QCOMPARE(sim->blockedCount(), 1);
    }

    void untrustedCertificateIsReportedAtOnce()
    {
        QTemporaryDir dir;
        const QString trusted = dir.filePath(QStringLiteral("trusted.pem"));
        qz::ensureCredentials(trusted, dir.filePath(QStringLiteral("other-key.pem")));
        sim::PrintSimOptions simOptions = printers({"Front"});
        simOptions.trustedCertificateFiles = {trusted};
        auto sim = test::startSim(simOptions);
        test::LogCapture log;
        // The same endpoint twice: if a refusal led on to the next endpoint, connectionCount()
        // would be 2.
        QzTrayClient client(test::clientOptions({sim->endpoint(), sim->endpoint()}));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!await(client.ensureConnected()));
        QVERIFY2(clock.elapsed() < 900, "retried"); // the first retry would wait a second
        QCOMPARE(sim->connectionCount(), 1); // no second endpoint, no second pass: no second prompt
        QCOMPARE(sim->untrustedCount(), 1);
        QCOMPARE(log.of(QtWarningMsg),
            QStringList {QStringLiteral("QZ Tray not available: ") + QzTrayClient::kNotTrusted});
        QVERIFY(QzTrayClient::kNotTrusted.contains(QStringLiteral("Site Manager")));

        // Once the certificate is imported (read at each connection), the next attempt connects.
        QFile::remove(trusted);
        QVERIFY(QFile::copy(test::TestCredentials::shared().certificateFile(), trusted));
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(await(client.listPrinters()), QStringList {QStringLiteral("Front")});
    }

    void trustPromptIsWaitedFor()
    {
        sim::PrintSimOptions simOptions = printers({"Front"});
        simOptions.certificatePromptMs = 400; // the person takes a moment to allow it
        auto sim = test::startSim(simOptions);
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        // The prompt's 400 ms lies between the two limits, 100 and 3000. Connecting succeeds only
        // if the certificate step is timed by certificateTimeout and not by the shorter
        // handshakeTimeout.
        options.handshakeTimeout = std::chrono::milliseconds(100);
        options.certificateTimeout = std::chrono::milliseconds(3000);
        QzTrayClient client(options);
        QFuture<bool> first = client.ensureConnected();
        // A second caller during the prompt must join the open attempt, since another connection
        // would bring up another prompt.
        QFuture<bool> second = client.ensureConnected();
        QVERIFY(await(first));
        QVERIFY(await(second));
        QCOMPARE(sim->connectionCount(), 1);

        // A prompt left open beyond the wait: given up, without opening another connection.
        auto slow = test::startSim(simOptions);
        options.endpoints = {slow->endpoint()};
        // Now the limit of 150 ms is shorter than the prompt's 400, so the client gives up while
        // it is still open.
        options.certificateTimeout = std::chrono::milliseconds(150);
        test::LogCapture log;
        QzTrayClient waiting(options);
        QVERIFY(!await(waiting.ensureConnected()));
        QCOMPARE(slow->connectionCount(), 1);
        QVERIFY(log.of(QtWarningMsg).first().contains(QStringLiteral("prompt")));
    }

    void nonObjectFrameClosesWith4003_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("array") << QStringLiteral("[]");
        QTest::newRow("string") << QStringLiteral("\"x\"");
        QTest::newRow("not JSON") << QStringLiteral("this is not JSON");
        // The one row that parses as an object; it fails only because it can't be matched to a
        // call or an event.
        QTest::newRow("object without uid or type") << QStringLiteral("{\"hello\":1}");
    }
    void nonObjectFrameClosesWith4003()
    {
        QFETCH(QString, frame);
        sim::PrintSimOptions options = printers({"Front"});
        // The frame is sent on print, not during the handshake, so a job is waiting when the
        // client hangs up.
        options.badFrameOnPrint = frame;
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)),
            QzTrayClient::kClosedBeforeResponse);
        QTRY_COMPARE(sim->lastCloseCode(), 4003);
    }

    void blankPrinterNameIsNeverSent()
    {
        auto sim = test::startSim(printers({"Front"}));
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));
        // A name of one space counts as blank. The connection is up, so the refusal comes from the
        // client's own check and not from a failed send.
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral(" "), Json::object(), kPdfBase64)),
            QStringLiteral("No printer name given"));
        QCOMPARE(sim->received().size(), 2); // the handshake only
    }

    // The stand-in refuses what the client must never send, and what the real service cannot
    // print; its answers are what the tests above rely on.
    void standInIsStrict_data()
    {
        // An empty error means that the job is accepted. The violation flag separates two kinds of
        // refusal: answers the real service could give to a client's job, such as an unknown
        // printer, and messages the client must never send, which begin with "Refused:".
        QTest::addColumn<Json>("params");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("violation");
        const QByteArray pdf = test::makePdf(62, 100);
        const Json options = Json {{"copies", 1}};
        QTest::newRow("a PDF") << printParams("Front", options, dataOf("pixel", pdf)) << QString() << false;
        QTest::newRow("printer matched ignoring case")
            << printParams("front", options, dataOf("pixel", pdf)) << QString() << false;
        // The five letters are sent as valid Base64, so decoding succeeds and the refusal concerns
        // the content.
        QTest::newRow("not a PDF") << printParams("Front", options, dataOf("pixel", "hello"))
                                   << sim::PrintSimServer::kNotPdf << false;
        QTest::newRow("empty data") << printParams("Front", options, dataOf("pixel", ""))
                                    << sim::PrintSimServer::kEmptyData << false;
        QTest::newRow("unknown printer")
            << printParams("Back", options, dataOf("pixel", pdf)) << sim::PrintSimServer::kNoPrinter << false;
        // A null Json makes printParams() drop the options member; an empty object would still
        // send one.
        QTest::newRow("no options") << printParams("Front", Json(), dataOf("pixel", pdf))
                                    << QStringLiteral("Refused: a job without options") << true;
        QTest::newRow("raw data") << printParams("Front", options, dataOf("raw", pdf))
                                  << QStringLiteral("Refused: a job of data type \"raw\"") << true;
        QTest::newRow("no data type") << printParams("Front", options, dataOf("", pdf))
                                      << QStringLiteral("Refused: a job of data type \"\"") << true;
        QTest::newRow("copies 0") << printParams("Front", Json {{"copies", 0}}, dataOf("pixel", pdf))
                                  << QStringLiteral("Refused: a job with copies 0") << true;
        QTest::newRow("copies -1") << printParams("Front", Json {{"copies", -1}}, dataOf("pixel", pdf))
                                   << QStringLiteral("Refused: a job with copies -1") << true;
        QTest::newRow("blank printer") << printParams("", options, dataOf("pixel", pdf))
                                       << QStringLiteral("Refused: a job without a printer name") << true;
    }
    void standInIsStrict()
    {
        QFETCH(Json, params);
        QFETCH(QString, error);
        QFETCH(bool, violation);
        auto sim = test::startSim(printers({"Front", "Front Desk"}));
        RawPeer peer(sim->endpoint());
        QVERIFY(peer.presentCertificate());
        const Json answer = peer.signedCall("print", params);
        // An accepted job has no error member, and the default then gives the empty string that
        // the row expects.
        QCOMPARE(toQt(answer.value("error", std::string())), error);
        QCOMPARE(sim->violations().size(), violation ? 1 : 0);
        // A job is recorded exactly when there is no error, whichever kind of refusal it was.
        QCOMPARE(sim->jobs().size(), error.isEmpty() ? 1 : 0);
    }

    void standInSpeaksLikeTheService()
    {
        auto sim = test::startSim(printers({"Desk", "Desk 2", "Front Desk 3"}));
        RawPeer peer(sim->endpoint());
        // Asked before any certificate is presented: the version is the first step of the
        // handshake and needs neither trust nor a signature.
        QCOMPARE(peer.exchange(Json {{"call", "getVersion"}, {"uid", "000001"}})["result"], Json("2.2.6"));
        // A request without uid is refused with a frame that has none either.
        QCOMPARE(peer.exchange(Json {{"call", "getVersion"}}), (Json {{"error", "Request without uid"}}));
        QCOMPARE(sim->violations(), QStringList {QStringLiteral("a request without uid")});
        QVERIFY(peer.presentCertificate());
        // "printers.find" with a query answers one name: exact (ignoring case), else the last one
        // it begins, else the last one containing it.
        const auto find = [&](const char* query) {
            return peer.signedCall("printers.find", Json {{"query", query}});
        };
        // "Desk 2" also begins with "desk", but the exact match wins.
        QCOMPARE(find("desk")["result"], Json("Desk"));
        // The trailing space rules out an exact match. "Front Desk 3" contains the text too, but a
        // name that begins with it comes first.
        QCOMPARE(find("DESK ")["result"], Json("Desk 2"));
        QCOMPARE(find("desk 3")["result"], Json("Front Desk 3"));
        // An empty query begins every name, so the last printer is the answer. A missing query,
        // tested below, gives the whole list instead.
        QCOMPARE(find("")["result"], Json("Front Desk 3"));
        QCOMPARE(find("Back")["error"], Json(toStd(sim::PrintSimServer::kNoPrinter)));
        QCOMPARE(peer.signedCall("printers.find", Json::object())["result"],
            Json::array({"Desk", "Desk 2", "Front Desk 3"}));
    }

    void sizeWithoutHeightGoesOnDefaultPaper()
    {
        QTemporaryDir output;
        sim::PrintSimOptions options = printers({"Front"});
        options.outputDir = output.path();
        options.render = true;
        auto sim = test::startSim(options);
        QzTrayClient client(test::clientOptions({sim->endpoint()}));
        QVERIFY(await(client.ensureConnected()));
        const Json unit = Json {{"units", "mm"}};
        Json widthOnly = unit;
        widthOnly["size"] = Json {{"width", 62}};
        Json both = unit;
        both["size"] = Json {{"width", 62}, {"height", 100}};
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), widthOnly, kPdfBase64)), QString());
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), both, kPdfBase64)), QString());
        // Each job was awaited before the next was sent, so index 0 is the one with only a width
        // and index 1 the one with both.
        const sim::TakenJob& onA4 = sim->jobs()[0];
        QVERIFY(onA4.onDefaultPaper);
        QCOMPARE(onA4.paperMm, QSizeF(210, 297));
        // 600 dpi A4 with the 62 x 100 mm page scaled up to its length: the black top left
        // quarter spans half the scaled page's width.
        QVERIFY2(!onA4.pngPath.isEmpty(), "not rendered");
        // At four bytes a pixel the page takes about 133 MiB. The limit is static and holds for
        // the rest of the process.
        QImageReader::setAllocationLimit(256); // megabytes: a 600 dpi A4 page is larger than the default
        const QImage a4(onA4.pngPath);
        // 210 mm / 25.4 * 600 is 4960.6 and 297 mm gives 7015.7, both rounded to whole pixels.
        QCOMPARE(a4.size(), QSize(4961, 7016));
        // 7016 * 62 / 100 is 4349.92, so 4350 pixels. The black part ends at 2175, and the two
        // probes at 2145 and 2205 stay 30 pixels clear of the blurred edge.
        const int pageWidth = qRound(7016 * 62 / 100.0);
        QVERIFY(a4.pixelColor(pageWidth / 2 - 30, 20).lightness() < 50);
        QCOMPARE(a4.pixelColor(pageWidth / 2 + 30, 20), QColor(Qt::white));
        const sim::TakenJob& onLabel = sim->jobs()[1];
        QVERIFY(!onLabel.onDefaultPaper);
        // At 600 dpi, 62 mm is 1464.6 pixels and 100 mm is 2362.2, so the label is rendered at its
        // own size and not scaled to A4.
        QCOMPARE(QImage(onLabel.pngPath).size(), QSize(1465, 2362));
    }

    void idleCloseKeepAliveAndReconnect()
    {
        sim::PrintSimOptions simOptions = printers({"Front"});
        simOptions.idleCloseMs = 300;
        auto sim = test::startSim(simOptions);
        // With the keep-alive more often than the idle limit, the connection stays.
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        options.keepAliveInterval = std::chrono::milliseconds(100);
        {
            QzTrayClient client(options);
            QVERIFY(await(client.ensureConnected()));
            // More than twice the idle limit of 300 ms, so without the pings the connection would
            // be gone by now.
            QTest::qWait(800);
            QVERIFY(client.isConnected());
            QCOMPARE(
                errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)), QString());
            QCOMPARE(sim->connectionCount(), 1);
        }
        // Without it the service hangs up; the next print connects again.
        options.keepAliveInterval = std::chrono::milliseconds(60000);
        QzTrayClient client(options);
        QSignalSpy changed(&client, &QzTrayClient::connectedChanged);
        QVERIFY(await(client.ensureConnected()));
        QTRY_VERIFY(!client.isConnected());
        // One change for connecting and one for the hang-up, which the client notices without
        // having a call in progress.
        QCOMPARE(changed.size(), 2);
        QVERIFY(await(client.ensureConnected()));
        QCOMPARE(errorOf(client.sendPdfJob(QStringLiteral("Front"), Json::object(), kPdfBase64)), QString());
        QCOMPARE(sim->connectionCount(), 3);
    }

    void keepAlivePings()
    {
        auto sim = test::startSim(printers({"Front"}));
        QzTrayClient::Options options = test::clientOptions({sim->endpoint()});
        options.keepAliveInterval = std::chrono::milliseconds(50);
        QzTrayClient client(options);
        QVERIFY(await(client.ensureConnected()));
        // Three pings show that the timer repeats; a single one could come from a timer that fires
        // once. At 50 ms apart they take about 150 ms, well within the polling limit.
        QTRY_VERIFY(sim->pingCount() >= 3);
    }
};

// Sockets and timers need an event loop but no display, and QImage works without a GUI
// application, so the test also runs on a machine without a screen.
QTEST_GUILESS_MAIN(TstQzTrayClient)
#include "tst_qztrayclient.moc"
