// Printing at the entrance, with the application wired as main() wires it, in a throw-away
// profile with the real credential store, against the stand-in platform and print service:
// sign-in, the events, one event's participants; a badge printed from a card and one from the
// preview panel reach the print service in turn on its two printers, signed; with scan-to-print
// on, a ticket scanned at the platform prints within one poll, personalised when the ticket says
// so; once the platform has stopped, the participants come from the cache with the offline
// notice and printing goes on. After a restart over the same profile the printed participants
// carry their marks, printing one again asks first (with the reprint guard on), and a scan of a
// printed participant prints without asking and says it prints again. Any QML warning fails.

#include "desk/ScanPrinter.h"
#include "desk/ScanTickets.h"
#include "host/Json.h"
#include "state/PrintHistory.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/ToastModel.h"
#include "WindowFixture.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPointer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using namespace tessaly::test;

namespace {

// One poll interval of the scan watcher, and the time a poll and a print may take on a shared
// machine.
constexpr int kScanTimeoutMs = ScanPrinter::kPollIntervalMs + 10000;
// The demo event's ticket 70037 carries "Dr. " and the full name.
constexpr int kEventId = kDemoEventId;
constexpr int kParticipantCount = kDemoParticipantCount;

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

// The print button of the card of the participant shown at `row`, scrolled into sight (the
// grid makes cards only there).
QObject* cardPrintButton(WindowFixture& window, ParticipantsViewModel& participants, int row)
{
    const QString id
        = participants.participants()->index(row).data(ParticipantListModel::ParticipantIdRole).toString();
    QQuickItem* list = item(*window.app, "participantsList");
    if (!list)
        return nullptr;
    constexpr int kContain = 4; // GridView.Contain
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kContain));
    QQuickItem* card = window.card(id);
    return card ? itemIn(card, QStringLiteral("printCardButton")) : nullptr;
}

} // namespace

class TestPrintFlow : public QObject {
    Q_OBJECT

    WindowFixture m_window;
    QString m_platformPort; // the stand-in platform comes back on it, so the address stays

    // Waits for the print service's job number `count` and gives it.
    const sim::TakenJob* waitForJob(int count, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        const QList<sim::TakenJob>& jobs = m_window.printService->jobs();
        while (jobs.size() < count && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return jobs.size() >= count ? &jobs[count - 1] : nullptr;
    }

    // Starts the application, signs in at the stand-in platform and opens the demo event's
    // participants screen, its list loaded.
    void signInAndOpenTheEvent(ParticipantsViewModel*& participants)
    {
        QVERIFY(m_window.startApp());
        QVERIFY(m_window.signIn());
        participants = m_window.openDemoEvent();
        QVERIFY(participants);
        AppContext& app = *m_window.app;
        QCOMPARE(app.shell.activeScreen(), QStringLiteral("participants"));
        QVERIFY(app.shell.selectedEvent());
        QCOMPARE(app.shell.selectedEvent()->value("id", Json()), Json(kEventId));

        QTRY_VERIFY_WITH_TIMEOUT(!participants->loading(), kTimeoutMs);
        QCOMPARE(participants->count(), kParticipantCount);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_window.setUp(WindowFixture::printers({QStringLiteral("Desk 1"), QStringLiteral("Desk 2")}));
        if (QTest::currentTestFailed())
            return;
        const QUrl platform(m_window.platform->base());
        m_platformPort = platform.port() > 0 ? QString::number(platform.port()) : QString();
    }

    void cleanup() { m_window.closeAppAndCheck(); }

    void printsFromCardPanelAndScan()
    {
        AppContext& app = m_window.makeApp();
        // Set up as the wizard leaves it: both printers, taken in turn.
        BadgeSettings settings = app.store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({"Desk 1", "Desk 2"});
        settings["printer"]["printerStrategy"] = "round-robin";
        await(app.stored.saveBadgeSettings(settings));
        await(app.stored.saveOnboarding(OnboardingState {true, false}));
        ParticipantsViewModel* participants = nullptr;
        signInAndOpenTheEvent(participants);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(participants->message().isEmpty());

        // A card's print button: printed on the first printer, nothing selected.
        const QString first = participantName(*participants, 0);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(m_window, *participants, 0), kTimeoutMs);
        click(cardPrintButton(m_window, *participants, 0));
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
        const Json ticket = m_window.platform->control(
            QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 70037}});
        QCOMPARE(ticket.value("id", Json()), Json(70037));
        job = waitForJob(3, kScanTimeoutMs);
        QVERIFY2(job, "the scanned ticket was not printed within one poll");
        QCOMPARE(job->printer, QStringLiteral("Desk 1"));
        const QString scannedText = pdfText(job->pdf);
        QVERIFY2(scannedText.contains(QLatin1String("Dr. ")), qPrintable(scannedText));
        QCOMPARE(m_window.printService->jobs().size(), 3);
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
        m_window.platform.reset();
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
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(m_window, *participants, 0), kTimeoutMs);
        click(cardPrintButton(m_window, *participants, 0));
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

        QVERIFY2(m_window.printService->violations().isEmpty(),
            qPrintable(m_window.printService->violations().join(QLatin1Char('\n'))));
        app.http.saveCookies();
    }
    // A restart over the same profile: the marks are back, a card asks before printing again, a
    // new participant prints at once, and a scan of a printed participant does not ask.
    void restartKeepsTheMarksAndTheGuardAsks()
    {
        m_window.platform = std::make_unique<PlatformSimProcess>();
        QVERIFY2(m_window.platform->start({QStringLiteral("--port"), m_platformPort}),
            qPrintable(m_window.platform->error()));
        AppContext& app = m_window.makeApp();
        await(app.stored.savePrintGuard(true));
        ParticipantsViewModel* participants = nullptr;
        signInAndOpenTheEvent(participants);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(app.store.askBeforeReprint());
        const int jobs = int(m_window.printService->jobs().size());

        // The first card was printed twice in the run before: its mark, from the history.
        QTRY_VERIFY_WITH_TIMEOUT(participants->printedCount() >= 2, kTimeoutMs);
        QCOMPARE(
            participants->participants()->index(0).data(ParticipantListModel::PrintCountRole).toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(m_window, *participants, 0), kTimeoutMs);
        QQuickItem* card
            = qobject_cast<QQuickItem*>(cardPrintButton(m_window, *participants, 0))->parentItem();
        while (card && card->objectName() != QLatin1String("participantCard"))
            card = card->parentItem();
        QVERIFY(card);
        QQuickItem* mark = itemIn(card, QStringLiteral("printedMark"));
        QVERIFY(mark);
        QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), kTimeoutMs);
        QVERIFY(card->property("printedMark").toString().startsWith(QLatin1String("Printed ")));
        QVERIFY(card->property("printedMark").toString().endsWith(QStringLiteral(" \u00d72")));

        // Printing it again asks; the answer prints.
        click(cardPrintButton(m_window, *participants, 0));
        QObject* question = object(app, "reprintDialog");
        QVERIFY(question);
        QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kTimeoutMs);
        QVERIFY(participants->reprint()->asked());
        QCOMPARE(m_window.printService->jobs().size(), jobs);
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
        QTRY_VERIFY_WITH_TIMEOUT(cardPrintButton(m_window, *participants, row), kTimeoutMs);
        click(cardPrintButton(m_window, *participants, row));
        QVERIFY(!participants->reprint()->asked());
        QVERIFY(waitForJob(jobs + 2));
        QTRY_COMPARE_WITH_TIMEOUT(
            participants->participants()->index(row).data(ParticipantListModel::PrintCountRole).toInt(), 1,
            kTimeoutMs);

        // Their ticket scanned: printed without a question, and the toast says "again".
        app.shell.toasts()->clear();
        click(object(app, "scanToPrintButton"));
        QTRY_VERIFY_WITH_TIMEOUT(participants->scanPrinter()->hasBaseline(), kTimeoutMs);
        m_window.platform->control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", ticketId}});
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
        QVERIFY2(m_window.printService->violations().isEmpty(),
            qPrintable(m_window.printService->violations().join(QLatin1Char('\n'))));
        app.http.saveCookies();
    }
};

TESSALY_WINDOW_TEST_MAIN(TestPrintFlow)

#include "tst_printflow.moc"
