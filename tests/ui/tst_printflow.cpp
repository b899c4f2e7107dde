// Printing at the entrance, with the application wired as main() wires it, in a throw-away
// profile with the real credential store, against the stand-in platform and print service:
// sign-in, the events, one event's participants; a badge printed from a card and one from the
// preview panel reach the print service in turn on its two printers, signed; with scan-to-print
// on, a ticket scanned at the platform prints within one poll, personalised when the ticket says
// so; once the platform has stopped, the participants come from the cache with the offline
// notice and printing goes on. After a restart over the same profile the printed participants
// carry their marks, printing one again asks first (with the reprint guard on), and a scan of a
// printed participant prints without asking and says it prints again. Any QML warning fails.

#include "AppContext.h"
#include "desk/ScanPrinter.h"
#include "desk/ScanTickets.h"
#include "host/Config.h"
#include "host/Json.h"
#include "host/Paths.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintingFixture.h"
#include "printing/QzCredentials.h"
#include "state/PrintHistory.h"
#include "support/Await.h"
#include "ui/events/EventListModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/ToastModel.h"
#include "SignInSteps.h"
#include "WindowProbe.h"

#include <memory>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using tessaly::test::await;
using tessaly::test::click;
using tessaly::test::item;
using tessaly::test::object;
using tessaly::test::shown;

namespace {

constexpr int kTimeoutMs = 30000;
// One poll interval of the scan watcher, and the time a poll and a print may take on a shared
// machine.
constexpr int kScanTimeoutMs = ScanPrinter::kPollIntervalMs + 10000;
// The demo event of the stand-in platform: 420 participants 10001.., their tickets 70001..,
// the first 25 scanned already. Ticket 70037 carries "Dr. " and the full name.
constexpr int kEventId = 1001;
constexpr const char* kEventName = "Tessaly Demo Summit";
constexpr int kParticipantCount = 420;

// The text of a printed badge.
QString pdfText(const QByteArray& pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.pageCount() == 1 ? document.getAllText(0).text() : QString();
}

QString participantName(ParticipantsViewModel& participants, int row)
{
    return participants.participants()->index(row).data(ParticipantListModel::NameRole).toString();
}

// The print button of the card of the participant shown at `row`, once the list shows it.
// The print button of the row's card, scrolled into sight (the list makes cards only there).
QObject* cardPrintButton(AppContext& app, ParticipantsViewModel& participants, int row)
{
    const QString id
        = participants.participants()->index(row).data(ParticipantListModel::ParticipantIdRole).toString();
    QQuickItem* list = item(app, "participantsList");
    if (!list)
        return nullptr;
    constexpr int kContain = 4; // GridView.Contain
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kContain));
    QList<QQuickItem*> pending {list};
    while (!pending.isEmpty()) {
        QQuickItem* current = pending.takeFirst();
        if (current->objectName() == QLatin1String("participantCard")
            && current->property("participantId").toString() == id)
            return test::itemIn(current, QStringLiteral("printCardButton"));
        pending.append(current->childItems());
    }
    return nullptr;
}

} // namespace

class TestPrintFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_profile;
    std::unique_ptr<test::PlatformSimProcess> m_platform;
    std::unique_ptr<sim::PrintSimServer> m_printService;
    QString m_platformPort; // the stand-in platform comes back on it, so the address stays

    // Waits for the print service's job number `count` and gives it.
    const sim::TakenJob* waitForJob(int count, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_printService->jobs().size() < count && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return m_printService->jobs().size() >= count ? &m_printService->jobs()[count - 1] : nullptr;
    }

    // Starts `app`, signs in at the stand-in platform and opens the demo event's participants
    // screen, its list loaded.
    void signInAndOpenTheEvent(AppContext& app, ParticipantsViewModel*& participants)
    {
        app.loadWindow();
        app.shell.start();

        QTRY_VERIFY_WITH_TIMEOUT(!app.shell.loading(), kTimeoutMs);
        QVERIFY(test::signIn(app, m_platform->base()));
        // The demo event from the events list.
        participants = test::openEventNamed(app, QLatin1String(kEventName));
        QVERIFY(participants);
        QCOMPARE(app.shell.activeScreen(), QStringLiteral("participants"));
        QVERIFY(app.shell.selectedEvent());
        QCOMPARE(app.shell.selectedEvent()->value("id", Json()), Json(kEventId));

        QTRY_VERIFY_WITH_TIMEOUT(!participants->loading(), kTimeoutMs);
        QCOMPARE(participants->count(), kParticipantCount);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qInstallMessageHandler(test::collectAppWarnings);
        QVERIFY(m_profile.isValid());
        const QDir home(m_profile.path());
        test::useProfile(home);

        m_platform = std::make_unique<test::PlatformSimProcess>();
        QVERIFY2(m_platform->start(), qPrintable(m_platform->error()));
        m_platformPort = QUrl(m_platform->base()).port() > 0
            ? QString::number(QUrl(m_platform->base()).port())
            : QString();

        const QString configDir = paths::configDir();
        m_printService = test::startSim(
            test::optionsTrustingProfile(configDir, {QStringLiteral("Desk 1"), QStringLiteral("Desk 2")}));

        test::writeConfig(configDir, m_platform->base(), m_printService->endpoint());
    }

    void cleanup() { test::verifyNoAppWarnings(); }

    void printsFromCardPanelAndScan()
    {
        const QString configDir = paths::configDir();
        const Config config = Config::load(configDir);
        AppContext app(config, configDir, AppContext::Options {});
        // Set up as the wizard leaves it: both printers, taken in turn.
        BadgeSettings settings = app.store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({"Desk 1", "Desk 2"});
        settings["printer"]["printerStrategy"] = "round-robin";
        await(app.stored.saveBadgeSettings(settings));
        await(app.stored.saveOnboarding(OnboardingState {true, false}));
        ParticipantsViewModel* participants = nullptr;
        signInAndOpenTheEvent(app, participants);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(participants->message().isEmpty());

        // A card's print button: printed on the first printer, nothing selected.
        const QString first = participantName(*participants, 0);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(app, *participants, 0), kTimeoutMs);
        click(cardPrintButton(app, *participants, 0));
        const sim::TakenJob* job = waitForJob(1);
        QVERIFY(job);
        QCOMPARE(job->printer, QStringLiteral("Desk 1"));
        QVERIFY2(pdfText(job->pdf).contains(first.section(QLatin1Char(' '), 0, 0)), qPrintable(first));
        QVERIFY(!participants->hasSelection());

        // The preview panel's button: the second printer.
        participants->select(1);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "previewPanel"), kTimeoutMs);
        const QString second = participantName(*participants, 1);
        click(object(app, "previewPrintButton"));
        job = waitForJob(2);
        QVERIFY(job);
        QCOMPARE(job->printer, QStringLiteral("Desk 2"));
        QVERIFY2(pdfText(job->pdf).contains(second.section(QLatin1Char(' '), 0, 0)), qPrintable(second));
        click(object(app, "closePreviewButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(app, "previewPanel"), kTimeoutMs);
        QVERIFY(!participants->hasSelection());

        // Scan-to-print: a ticket scanned once the watcher has its baseline prints within a
        // poll, with the ticket's personalisation in place of the name.
        click(object(app, "scanToPrintButton"));
        QVERIFY(app.store.scanToPrint());
        ScanPrinter* watcher = participants->scanPrinter();
        QVERIFY(watcher);
        QTRY_VERIFY_WITH_TIMEOUT(watcher->hasBaseline(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "scanBanner"), kTimeoutMs);
        const Json ticket
            = m_platform->control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 70037}});
        QCOMPARE(ticket.value("id", Json()), Json(70037));
        job = waitForJob(3, kScanTimeoutMs);
        QVERIFY2(job, "the scanned ticket was not printed within one poll");
        QCOMPARE(job->printer, QStringLiteral("Desk 1"));
        const QString scannedText = pdfText(job->pdf);
        QVERIFY2(scannedText.contains(QLatin1String("Dr. ")), qPrintable(scannedText));
        QCOMPARE(m_printService->jobs().size(), 3);
        ToastModel* toasts = app.shell.toasts();
        QStringList shownToasts;
        for (int row = 0; row < toasts->rowCount(); ++row)
            shownToasts.append(toasts->index(row).data(ToastModel::MessageRole).toString());
        QVERIFY2(shownToasts.size() == 1 && shownToasts[0].startsWith(QLatin1String("Printing badge for ")),
            qPrintable(shownToasts.join(QLatin1Char('\n'))));
        // The desk's row moved the watcher's mark past the ticket.
        QTRY_COMPARE_WITH_TIMEOUT(watcher->mark(), toQt(stringMember(ticket, "scannedAt")), kTimeoutMs);
        click(object(app, "scanToPrintButton"));
        QVERIFY(!app.store.scanToPrint());

        // The platform stops; the screen opened again shows the cache, and printing goes on.
        m_platform.reset();
        const QPointer<ParticipantsViewModel> before(participants);
        app.shell.openSettings();
        QTRY_COMPARE_WITH_TIMEOUT(app.shell.screen(), QStringLiteral("settings"), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!before, kTimeoutMs);
        app.shell.closeSettings();
        QTRY_VERIFY_WITH_TIMEOUT(object(app, "participantsViewModel"), kTimeoutMs);
        participants = qobject_cast<ParticipantsViewModel*>(object(app, "participantsViewModel"));
        QVERIFY(participants);
        QTRY_VERIFY_WITH_TIMEOUT(!participants->loading(), kTimeoutMs);
        QCOMPARE(participants->message(), QStringLiteral("Offline - showing cached data"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "participantsMessage"), kTimeoutMs);
        QCOMPARE(participants->count(), kParticipantCount);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(app, *participants, 0), kTimeoutMs);
        click(cardPrintButton(app, *participants, 0));
        job = waitForJob(4);
        QVERIFY(job);
        QCOMPARE(job->printer, QStringLiteral("Desk 2"));

        // Each badge left its row in the history: card, panel, the scan with its ticket, card.
        QVERIFY(app.store.auth());
        const QString platformUrl = app.store.auth()->platformUrl;
        std::vector<PrintHistoryEntry> rows;
        QTRY_VERIFY_WITH_TIMEOUT(
            (rows = await(app.printHistory.rows().loadEntries(platformUrl, kEventId))).size() == 4, kTimeoutMs);
        QStringList origins;
        for (const PrintHistoryEntry& row : rows)
            origins.append(row.origin);
        QCOMPARE(origins.join(QLatin1Char(',')), QStringLiteral("click,panel,scan,click"));
        QCOMPARE(rows[2].ticketId, Json(70037));

        QVERIFY2(m_printService->violations().isEmpty(),
            qPrintable(m_printService->violations().join(QLatin1Char('\n'))));
        app.http.saveCookies();
    }
    // A restart over the same profile: the marks are back, a card asks before printing again, a
    // new participant prints at once, and a scan of a printed participant does not ask.
    void restartKeepsTheMarksAndTheGuardAsks()
    {
        m_platform = std::make_unique<test::PlatformSimProcess>();
        QVERIFY2(
            m_platform->start({QStringLiteral("--port"), m_platformPort}), qPrintable(m_platform->error()));
        const QString configDir = paths::configDir();
        AppContext app(Config::load(configDir), configDir, AppContext::Options {});
        await(app.stored.savePrintGuard(true));
        ParticipantsViewModel* participants = nullptr;
        signInAndOpenTheEvent(app, participants);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(app.store.askBeforeReprint());
        const int jobs = int(m_printService->jobs().size());

        // The first card was printed twice in the run before: its mark, from the history.
        QTRY_VERIFY_WITH_TIMEOUT(participants->printedCount() >= 2, kTimeoutMs);
        QCOMPARE(
            participants->participants()->index(0).data(ParticipantListModel::PrintCountRole).toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(app, *participants, 0), kTimeoutMs);
        QQuickItem* card = qobject_cast<QQuickItem*>(cardPrintButton(app, *participants, 0))->parentItem();
        while (card && card->objectName() != QLatin1String("participantCard"))
            card = card->parentItem();
        QVERIFY(card);
        QQuickItem* mark = test::itemIn(card, QStringLiteral("printedMark"));
        QVERIFY(mark);
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), kTimeoutMs);
        QVERIFY(card->property("printedMark").toString().startsWith(QLatin1String("Printed ")));
        QVERIFY(card->property("printedMark").toString().endsWith(QStringLiteral(" \u00d72")));

        // Printing it again asks; the answer prints.
        click(cardPrintButton(app, *participants, 0));
        QObject* question = object(app, "reprintDialog");
        QVERIFY(question);
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kTimeoutMs);
        QVERIFY(participants->reprint()->asked());
        QCOMPARE(m_printService->jobs().size(), jobs);
        click(object(app, "reprintConfirm"));
        QVERIFY(waitForJob(jobs + 1));
        QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            participants->participants()->index(0).data(ParticipantListModel::PrintCountRole).toInt(), 3,
            kTimeoutMs);

        // Someone never printed whose ticket is not scanned yet: printed at once, no question.
        const int row = 30;
        const Json person = participants->participants()->all()[size_t(row)];
        const Json ticketId = person["tickets"][0]["id"];
        QVERIFY(
            participants->participants()->index(row).data(ParticipantListModel::PrintCountRole).toInt() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(app, *participants, row), kTimeoutMs);
        click(cardPrintButton(app, *participants, row));
        QVERIFY(!participants->reprint()->asked());
        QVERIFY(waitForJob(jobs + 2));
        QTRY_COMPARE_WITH_TIMEOUT(
            participants->participants()->index(row).data(ParticipantListModel::PrintCountRole).toInt(), 1,
            kTimeoutMs);

        // Their ticket scanned: printed without a question, and the toast says "again".
        app.shell.toasts()->clear();
        click(object(app, "scanToPrintButton"));
        QTRY_VERIFY_WITH_TIMEOUT(participants->scanPrinter()->hasBaseline(), kTimeoutMs);
        m_platform->control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", ticketId}});
        QVERIFY2(waitForJob(jobs + 3, kScanTimeoutMs), "the scanned ticket was not printed within one poll");
        QVERIFY(!participants->reprint()->asked());
        QVERIFY(!question->property("visible").toBool());
        ToastModel* toasts = app.shell.toasts();
        QStringList shownToasts;
        for (int i = 0; i < toasts->rowCount(); ++i)
            shownToasts.append(toasts->index(i).data(ToastModel::MessageRole).toString());
        QVERIFY2(shownToasts.size() == 1
                && shownToasts[0]
                    == QStringLiteral("Printing badge again for ") + scan::fullName(person),
            qPrintable(shownToasts.join(QLatin1Char('\n'))));
        click(object(app, "scanToPrintButton"));
        QTRY_COMPARE_WITH_TIMEOUT(
            participants->participants()->index(row).data(ParticipantListModel::PrintCountRole).toInt(), 2,
            kTimeoutMs);
        QVERIFY2(m_printService->violations().isEmpty(),
            qPrintable(m_printService->violations().join(QLatin1Char('\n'))));
        app.http.saveCookies();
    }
};

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    paths::applyApplicationIdentity();
    QTEST_SET_MAIN_SOURCE_PATH
    TestPrintFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printflow.moc"
