/*
 * Drives BadgePreviewModel from a test store and checks its status, box size, page picture, PDF
 * document and error text. The Preview fixture feeds the model a sample participant and event, and
 * its two signal spies count renders begun and renders applied; comparing the counts tells a
 * debounced or superseded render from a separate one. A test puts its starting inputs in place,
 * calls show(), then waits for a total number of applied renders. Two tests add a local HTTP
 * server with delayed pictures, so that the participant can change or the model can go while a
 * build is still running.
 */
#include "badge/BadgePreview.h"
#include "StateFixture.h"
#include "ui/components/BadgePreviewModel.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace tessaly;

// Makes Json known to Qt's meta-type system, which the "height" test data column relies on.
Q_DECLARE_METATYPE(tessaly::Json)

namespace {

// Serves one PNG picture to every request, each answer held back by `delayMs`: a picture
// address whose load keeps a badge build under way for a while.
class SlowPictureServer {
public:
    explicit SlowPictureServer(int delayMs)
    {
        // Port 0 lets the system pick a free port, so parallel test runs don't collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        // Same port number on the IPv6 loopback, because url() says "localhost" and that may
        // resolve to either family. Where IPv6 is missing, this listen fails and the IPv4 server
        // still answers.
        m_server6.listen(QHostAddress::LocalHostIPv6, m_server.serverPort());
        for (QTcpServer* server : {&m_server, &m_server6}) {
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server, delayMs] {
                // One signal can stand for several waiting connections, so the queue is drained.
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, delayMs] {
                        socket->readAll();
                        // The socket is the timer's context object: if it is destroyed during the
                        // delay, as happens with its server, the answer is dropped and not
                        // counted.
                        QTimer::singleShot(delayMs, socket, [this, socket] {
                            const QByteArray body = png();
                            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: "
                                          "close\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                            // Closes only after the written bytes have gone out, so the answer
                            // isn't cut short.
                            socket->disconnectFromHost();
                            // Counted after the delay, once the answer is written; a test that
                            // sees 1 knows the waiting build can go on.
                            ++m_served;
                        });
                    });
                }
            });
        }
    }
    QString url(const QString& name) const
    {
        return QStringLiteral("http://localhost:%1/%2.png").arg(m_server.serverPort()).arg(name);
    }
    int served() const { return m_served; }

private:
    static QByteArray png()
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    QTcpServer m_server;
    QTcpServer m_server6;
    int m_served = 0;
};

// The sample participant with the first name and picture replaced. Without a picture argument the
// field becomes an empty string, whatever the sample holds.
Json participantNamed(const char* first, const QString& picture = {})
{
    Json person = badge::previewSampleParticipant();
    person["firstName"] = first;
    person["profilePicture"] = toStd(picture);
    return person;
}

} // namespace

// The on-screen badge: its renders, their debounce and supersession, its failures and its box.
class TestBadgePreview : public QObject {
    Q_OBJECT

    struct Preview {
        // Declared before the model, so it outlives it: the model is given this store in the
        // constructor below.
        test::StateFixture state;
        BadgePreviewModel model;
        // The spies exist before show() is called, so the very first render is counted too.
        QSignalSpy started {&model, &BadgePreviewModel::renderStarted};
        QSignalSpy applied {&model, &BadgePreviewModel::renderApplied};

        Preview()
        {
            model.use({state.store});
            model.setParticipantJson(badge::previewSampleParticipant());
            model.setEventJson(badge::previewSampleEvent());
        }
        // Starts rendering, as the QML engine does when the element is complete.
        void show() { model.componentComplete(); }
        // Waits up to about 10 s (100 rounds of 100 ms) and returns early once enough renders were
        // applied. `count` is the total since the fixture was made, not the number of new ones,
        // and it must match exactly: a third render makes waitApplied(2) false.
        bool waitApplied(int count = 1)
        {
            for (int i = 0; i < 100 && applied.count() < count; ++i)
                applied.wait(100);
            return applied.count() == count;
        }
    };

private Q_SLOTS:
    void boxFollowsTheBuiltPage_data()
    {
        QTest::addColumn<Json>("height");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<QSize>("box");
        // The width is 350 throughout and the height follows the page: 559 matches a page about 99
        // mm long, as 350 × 99 / 62 ≈ 559.
        QTest::newRow("62 mm continuous") << Json(nullptr) << false << QSize(350, 559);
        // Turning swaps the sides: 350 × 350 / 559 ≈ 219.
        QTest::newRow("62 mm continuous, rotated") << Json(nullptr) << true << QSize(350, 219);
        // 350 × 100 / 62 ≈ 564.5, rounded to 565; the next row gives 350 × 29 / 62 ≈ 163.7, so
        // 164.
        QTest::newRow("62 x 100") << Json(100) << false << QSize(350, 565);
        QTest::newRow("62 x 29") << Json(29) << false << QSize(350, 164);
    }
    void boxFollowsTheBuiltPage()
    {
        QFETCH(Json, height);
        QFETCH(bool, rotate);
        QFETCH(QSize, box);
        Preview preview;
        preview.state.setPrinter({{"labelWidth", 62}, {"labelHeight", height}, {"rotate", rotate}});
        preview.show();
        // Before the first page: the pulsing placeholder in a box of the settings' proportions.
        QCOMPARE(preview.model.status(), BadgePreviewModel::Waiting);
        QCOMPARE(preview.model.boxSize(), box);
        QVERIFY(preview.waitApplied());
        QCOMPARE(preview.model.status(), BadgePreviewModel::Showing);
        // Same size as the placeholder's box, so the layout doesn't jump when the page arrives.
        QCOMPARE(preview.model.boxSize(), box);
        // The page picture fills the box: rotated pages come out turned.
        QCOMPARE(preview.model.page().size(), box);
        QVERIFY(preview.model.document().startsWith("%PDF-"));
    }

    void burstOfChangesGivesOneRenderAfterTheWait()
    {
        Preview preview;
        preview.show();
        QVERIFY(preview.waitApplied());
        // Only the started count restarts; the applied count goes on, hence waitApplied(2) below.
        preview.started.clear();

        QElapsedTimer sinceLastChange;
        for (const char* element : {"showEmail", "showCompanyLogo", "showQrCode"}) {
            Json settings = preview.state.store.badgeSettings();
            settings["config"][element] = !settings["config"][element].get<bool>();
            preview.state.store.setBadgeSettings(settings);
            // Restarted at each change, so after the loop it measures from the last one.
            sinceLastChange.start();
            // The gap has to stay below kDebounceMs, or a change would get a render of its own.
            QTest::qWait(20);
        }
        // Waits for a signal still to come.
        QVERIFY(preview.started.wait(2000));
        // The 5 ms of slack allows for a timer that fires slightly early.
        QVERIFY(sinceLastChange.elapsed() >= BadgePreviewModel::kDebounceMs - 5);
        QVERIFY(preview.waitApplied(2));
        QCOMPARE(preview.started.count(), 1);
    }

    void everyInputRenders_data()
    {
        QTest::addColumn<QString>("input");
        // The row names double as the selector in the test below. A name without a branch there
        // falls to the last one, which changes the printer.
        for (const char* input :
            {"language", "sign-in", "main colour", "logo", "participant", "event", "printer"})
            QTest::newRow(input) << QString::fromLatin1(input);
    }
    void everyInputRenders()
    {
        QFETCH(QString, input);
        Preview preview;
        preview.show();
        QVERIFY(preview.waitApplied());
        preview.started.clear();
        if (input == u"language")
            preview.state.store.setLanguage(QStringLiteral("de"));
        else if (input == u"sign-in")
            preview.state.store.setAuth(Session {QStringLiteral("a"), QStringLiteral("r"),
                QStringLiteral("app"), QStringLiteral("https://demo.example")});
        else if (input == u"main colour")
            preview.model.setMainColor(QStringLiteral("#ff0000"));
        else if (input == u"logo")
            preview.model.setLogo(QStringLiteral("data:image/png;base64,AAAA"));
        else if (input == u"participant")
            preview.model.setParticipantJson(participantNamed("Robin"));
        else if (input == u"event")
            preview.model.setEventJson(Json::object({{"name", "Other"}}));
        else
            preview.state.setPrinter({{"copies", 2}}); // printer choice and copies re-render too
        QVERIFY(preview.started.wait(2000));
        QVERIFY(preview.waitApplied(2));
        QCOMPARE(preview.model.status(), BadgePreviewModel::Showing);
    }

    void failureShowsItsMessageUntilTheNextGoodRender_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("box");
        // Both widths make the build fail, yet the box gets a definite size. The next row expects
        // 560, not the good page's 559, so a box left over from the earlier page would be noticed.
        QTest::newRow("0 mm") << 0 << QSize(350, 350);
        QTest::newRow("99999 mm") << 99999 << QSize(350, 560);
    }
    void failureShowsItsMessageUntilTheNextGoodRender()
    {
        QFETCH(int, width);
        QFETCH(QSize, box);
        Preview preview;
        preview.show();
        QVERIFY(preview.waitApplied());
        const QImage shown = preview.model.page();

        // Has to come before the change that provokes the warning. It covers one message, and the
        // test fails if that message never comes.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Badge preview render failed: .+")));
        preview.state.setPrinter({{"labelWidth", width}});
        // A failed render counts as applied too: this is the second, and the recovery below is the
        // third.
        QVERIFY(preview.waitApplied(2));
        QCOMPARE(preview.model.status(), BadgePreviewModel::Failed);
        QVERIFY(!preview.model.errorMessage().isEmpty());
        QCOMPARE(preview.model.boxSize(), box);
        QCOMPARE(preview.model.page(), shown); // kept, not shown

        preview.state.setPrinter({{"labelWidth", 62}});
        QVERIFY(preview.waitApplied(3));
        QCOMPARE(preview.model.status(), BadgePreviewModel::Showing);
        QVERIFY(preview.model.errorMessage().isEmpty());
        QCOMPARE(preview.model.boxSize(), QSize(350, 559));
    }

    void supersededRenderNeverShows()
    {
        SlowPictureServer pictures(700);
        Preview preview;
        // The first participant's build waits for its picture; the second's does not.
        preview.model.setParticipantJson(participantNamed("Slow", pictures.url(QStringLiteral("slow"))));
        preview.show();
        // The slow build must have begun before the participant changes; otherwise the debounce
        // could merge both changes into one render and nothing would be superseded.
        QVERIFY(preview.started.wait(2000));
        preview.model.setParticipantJson(participantNamed("Quick"));
        QVERIFY(preview.waitApplied());
        const QByteArray quick = preview.model.document();

        // The older build finishes later and changes nothing.
        QTRY_COMPARE_WITH_TIMEOUT(pictures.served(), 1, 5000);
        // Time for the slow build to finish with its picture and, if it wrongly could, to deliver
        // its page.
        QTest::qWait(300);
        QCOMPARE(preview.applied.count(), 1);
        QCOMPARE(preview.model.document(), quick);
        // Both builds did start, so the single applied render means that one result was dropped.
        QCOMPARE(preview.started.count(), 2);
    }

    void removedPreviewDropsItsRender()
    {
        SlowPictureServer pictures(300);
        auto state = std::make_unique<test::StateFixture>();
        auto model = std::make_unique<BadgePreviewModel>();
        model->use({state->store});
        model->setParticipantJson(participantNamed("Gone", pictures.url(QStringLiteral("gone"))));
        model->componentComplete();
        // Made after componentComplete(), so the test counts on the render starting later, from
        // the event loop.
        QSignalSpy started(model.get(), &BadgePreviewModel::renderStarted);
        QVERIFY(started.wait(2000));
        // Destroyed while the picture is held back for 300 ms; the store stays alive. The test
        // passes by getting to its end without a crash.
        model.reset();
        QTRY_COMPARE_WITH_TIMEOUT(pictures.served(), 1, 5000);
        QTest::qWait(200); // the build's end finds its model gone
    }
};

// Page pictures need a GUI application object, which this main creates.
QTEST_MAIN(TestBadgePreview)
#include "tst_badgepreview.moc"
