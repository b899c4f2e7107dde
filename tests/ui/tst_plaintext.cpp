// Text from outside is shown as text: with the application wired as main() wires it, against
// the stand-in platform and print service, every place that shows a text of the platform or of
// the print service gets one that looks like markup (a picture of a local "tracker" and a
// heading). Each place must show the characters as they are, with plain text format, and the
// tracker must see no request. Any QML warning fails.

#include "desk/ScanPrinter.h"
#include "host/Json.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "WindowFixture.h"

#include <QFile>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr int kScanTimeoutMs = ScanPrinter::kPollIntervalMs + 10000;
constexpr int kEventId = kDemoEventId;

// Visible text items under `item` whose text contains `needle`.
void textsHolding(QQuickItem* item, const QString& needle, QList<QQuickItem*>& found)
{
    if (!item->isVisible())
        return;
    if (item->property("text").toString().contains(needle))
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        textsHolding(child, needle, found);
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dataDir; // the stand-in platform's data set
    QTcpServer m_tracker; // counts what a rendered <img> would fetch
    int m_trackerConnections = 0;
    WindowFixture m_window;

    QString hostile(const char* word) const
    {
        return QStringLiteral("%1 <img src=\"http://localhost:%2/x.png\"><h1>big</h1>")
            .arg(QLatin1String(word))
            .arg(m_tracker.serverPort());
    }

    // The place shows `text` literally: at least one visible text item holds it, and every
    // item holding it is plain text (an item that is no text, such as a text field, shows its
    // text as typed).
    void expectLiteral(AppContext& app, const char* place, const QString& text)
    {
        QList<QQuickItem*> found;
        QElapsedTimer timer;
        timer.start();
        while (found.isEmpty() && timer.elapsed() < kTimeoutMs) {
            QTest::qWait(20);
            textsHolding(app.window()->contentItem(), text, found);
        }
        QVERIFY2(!found.isEmpty(), place);
        for (QQuickItem* shown : std::as_const(found)) {
            const QVariant format = shown->property("textFormat");
            if (format.isValid())
                QVERIFY2(format.toInt() == 0, qPrintable(QStringLiteral("%1: %2 is not plain text")
                                                             .arg(QLatin1String(place), QString::fromUtf8(shown->metaObject()->className()))));
        }
    }

    // The platform's data set with hostile texts in the demo event and its first participant.
    QString writeDataSet()
    {
        QFile source(QStringLiteral(TESSALY_SCREENSHOT_DATA));
        if (!source.open(QIODevice::ReadOnly))
            return {};
        Json data = parseJson(source.readAll()).value_or(Json());
        for (Json& event : data["events"]) {
            if (event["id"] == Json(kEventId)) {
                event["name"] = toStd(hostile("Summit"));
                event["title"] = toStd(hostile("Summit"));
                event["location"] = toStd(hostile("Hall"));
            }
        }
        Json& first = data["participants"][std::to_string(kEventId)][0];
        first["firstName"] = toStd(hostile("Ada"));
        first["lastName"] = "Lovelace";
        first["position"] = toStd(hostile("Engineer"));
        first["company"]["name"] = toStd(hostile("Analytical"));
        first.erase("title");
        first["tickets"][0].erase("personalization");
        const QString path = m_dataDir.filePath(QStringLiteral("hostile-data.json"));
        QFile target(path);
        if (!target.open(QIODevice::WriteOnly))
            return {};
        target.write(QByteArray::fromStdString(data.dump()));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dataDir.isValid());
        QVERIFY(m_tracker.listen(QHostAddress::LocalHost));
        connect(&m_tracker, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_tracker.nextPendingConnection()) {
                ++m_trackerConnections;
                socket->close();
            }
        });

        const QString dataSet = writeDataSet();
        QVERIFY(!dataSet.isEmpty());
        m_window.setUp(WindowFixture::printers({QStringLiteral("Desk 1"), hostile("Printer")}),
            {QStringLiteral("--data"), dataSet});
    }

    void cleanup() { m_window.closeAppAndCheck(); }

    void outsideTextShowsAsText()
    {
        AppContext& app = m_window.makeApp();
        BadgeSettings settings = app.store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({"Desk 1", toStd(hostile("Printer"))});
        await(app.stored.saveBadgeSettings(settings));
        await(app.stored.saveOnboarding(OnboardingState {true, false}));
        await(app.stored.savePrintGuard(true));
        app.start();

        // The platform's message on the sign-in screen.
        m_window.platform->control(QStringLiteral("fault"),
            {{"path", "/login/"}, {"status", 400}, {"body", {{"message", toStd(hostile("Login"))}}}});
        QVERIFY(submitSignIn(app, m_window.platform->base()));
        expectLiteral(app, "sign-in message", hostile("Login"));

        // The event's name and location on its card.
        click(object(app, "loginButton"));
        QTRY_COMPARE_WITH_TIMEOUT(app.shell.screen(), QStringLiteral("events"), kTimeoutMs);
        expectLiteral(app, "event name", hostile("Summit"));
        expectLiteral(app, "event location", hostile("Hall"));

        // The participants header, the participant's name and "position • company".
        ParticipantsViewModel* participants = openEventNamed(app, hostile("Summit"));
        QVERIFY(participants);
        QTRY_VERIFY_WITH_TIMEOUT(!participants->loading(), kTimeoutMs);
        expectLiteral(app, "participants header", hostile("Summit"));
        expectLiteral(app, "participant name", hostile("Ada"));
        expectLiteral(app, "participant position", hostile("Engineer"));
        expectLiteral(app, "participant company", hostile("Analytical"));

        // The reprint question names the participant.
        int person = -1;
        for (int i = 0; i < participants->count() && person < 0; ++i) {
            if (participants->participants()->index(i).data(ParticipantListModel::NameRole).toString().contains(hostile("Ada")))
                person = i;
        }
        QVERIFY(person >= 0);
        const Json ticketId = participants->participants()->all()[size_t(person)]["tickets"][0]["id"];
        QVERIFY(QMetaObject::invokeMethod(participants, "printRow", Q_ARG(int, person)));
        QTRY_COMPARE_WITH_TIMEOUT(
            participants->participants()->index(person).data(ParticipantListModel::PrintCountRole).toInt(), 1,
            kTimeoutMs);
        // The first print has ended (a click while it is under way is refused, not asked about).
        QTRY_VERIFY_WITH_TIMEOUT(
            !participants->participants()->index(person).data(ParticipantListModel::PrintingRole).toBool(), kTimeoutMs);
        QVERIFY(QMetaObject::invokeMethod(participants, "printRow", Q_ARG(int, person)));
        QTRY_VERIFY_WITH_TIMEOUT(participants->reprint()->asked(), kTimeoutMs);
        expectLiteral(app, "reprint question", hostile("Ada"));
        click(object(app, "reprintCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!participants->reprint()->asked(), kTimeoutMs);

        // The scan toast names the participant.
        click(object(app, "scanToPrintButton"));
        QTRY_VERIFY_WITH_TIMEOUT(participants->scanPrinter() && participants->scanPrinter()->hasBaseline(), kTimeoutMs);
        m_window.platform->control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", ticketId}});
        QList<QQuickItem*> toast;
        QElapsedTimer timer;
        timer.start();
        while (toast.isEmpty() && timer.elapsed() < kScanTimeoutMs) {
            QTest::qWait(50);
            textsHolding(app.window()->contentItem(), QStringLiteral("Printing badge again for "), toast);
        }
        expectLiteral(app, "scan toast", hostile("Ada"));
        click(object(app, "scanToPrintButton"));

        // The manual dialog shows what is typed as typed.
        click(object(app, "manualBadgeButton"));
        QObject* firstName = object(app, "manualFirstName");
        QVERIFY(firstName);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem*>(firstName)->isVisible(), kTimeoutMs);
        firstName->setProperty("text", hostile("Manual"));
        expectLiteral(app, "manual dialog", hostile("Manual"));
        click(object(app, "manualBadgeClose"));

        // The print service's printer names in the settings.
        app.shell.openSettings();
        QTRY_COMPARE_WITH_TIMEOUT(app.shell.screen(), QStringLiteral("settings"), kTimeoutMs);
        expectLiteral(app, "printer name", hostile("Printer"));

        // Nothing asked for the picture in any of these texts.
        QTest::qWait(200);
        QCOMPARE(m_trackerConnections, 0);
        app.http.saveCookies();
    }
};

TESSALY_WINDOW_TEST_MAIN(TestPlainText)

#include "tst_plaintext.moc"
