// The participants screen at the entrance, with the application wired as main() wires it, in a
// throw-away profile with the real credential store, against the stand-in platform (which can
// answer late) and the stand-in print service (which prints slowly here):
// - a ticket scanned while the list loads prints once the list is in; a ticket of nobody in the
//   list warns once;
// - with a cached copy, the list shows at once with "Refreshing…", before the slow answer;
// - the search: full names, accents, several words; no match shows the empty state whose button
//   opens the manual dialog filled in; Escape and the clear button empty the field; Enter with
//   one match prints it once, with several nothing until one is highlighted;
// - the keyboard: Down and Up move the highlight, Enter prints the highlighted participant once
//   (through the reprint question when it asks), Escape closes the panel before the search,
//   typing on the grid goes to the search;
// - a print shows on its card while under way; in a filtered list it removes its row and keeps
//   the list where it was;
// - the manual dialog reopened while its earlier print runs is left alone when that print ends.
// Any QML warning fails.

#include "desk/ScanPrinter.h"
#include "desk/ScanTickets.h"
#include "host/Json.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/shell/ToastModel.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using namespace tessaly::test;

namespace {

constexpr int kEventId = kDemoEventId;
constexpr int kParticipantCount = kDemoParticipantCount;
constexpr const char* kParticipantsPath = "/events/1001/users/admin";
// Each badge takes this long at the print service, so a print can still be under way.
constexpr int kPrintMs = 1500;

QStringList toastTexts(ToastModel* toasts)
{
    QStringList texts;
    for (int row = 0; row < toasts->rowCount(); ++row)
        texts.append(toasts->index(row).data(ToastModel::MessageRole).toString());
    return texts;
}

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace

class TestDoor : public QObject {
    Q_OBJECT

    WindowFixture m_window;

    ParticipantsViewModel* screen() const { return m_window.participants(); }
    ParticipantListModel* list() const { return screen()->participants(); }
    QQuickItem* searchField() const { return item(*m_window.app, "participantsSearch"); }
    qsizetype jobs() const { return m_window.printService->jobs().size(); }

    void delayParticipants(int ms)
    {
        m_window.platform->control(QStringLiteral("fault"), {{"path", kParticipantsPath}, {"delayMs", ms}});
    }

    ParticipantsViewModel* openTheEvent() { return m_window.openDemoEvent(); }
    void search(const QString& text) { m_window.typeSearch(text); }

    QStringList shownIds() const
    {
        QStringList ids;
        for (int row = 0; row < list()->rowCount(); ++row)
            ids.append(list()->index(row).data(ParticipantListModel::ParticipantIdRole).toString());
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        sim::PrintSimOptions printOptions = WindowFixture::printers({QStringLiteral("Desk 1")});
        printOptions.jobDelayMs = kPrintMs;
        m_window.setUp(printOptions);
        if (QTest::currentTestFailed())
            return;
        AppContext& app = m_window.makeApp();
        BadgeSettings settings = app.store.badgeSettings();
        settings["printer"]["printerNames"] = Json::array({"Desk 1"});
        await(app.stored.saveBadgeSettings(settings));
        await(app.stored.saveOnboarding(OnboardingState {true, false}));
        QVERIFY(m_window.startApp());
        QVERIFY(m_window.signIn());
    }

    void cleanup()
    {
        test::verifyNoAppWarnings();
        m_window.platform->control(QStringLiteral("reset"));
    }

    void cleanupTestCase()
    {
        if (m_window.app)
            m_window.app->store.setScanToPrint(false);
        m_window.app.reset();
    }

    // Nothing cached yet: placeholders and no counts while the slow list loads; a scan meanwhile
    // waits for the list and prints then; a walk-in's ticket warns once the list is in, once.
    void scanWhileLoadingPrintsOnceTheListIsIn()
    {
        AppContext& app = *m_window.app;
        app.store.setScanToPrint(true);
        delayParticipants(8000);
        ParticipantsViewModel* participants = openTheEvent();
        QVERIFY(participants);
        ScanPrinter* watcher = participants->scanPrinter();
        QVERIFY(watcher);
        watcher->setPollInterval(300);
        QTRY_VERIFY_WITH_TIMEOUT(watcher->hasBaseline(), kTimeoutMs);

        QVERIFY(participants->loading() && !participants->hasList());
        QVERIFY(shown(app, "participantsLoading"));
        QVERIFY(!shown(app, "participantsList"));
        QCOMPARE(textOf(item(app, "headerSubtitle")), QString());
        // No progress while there is nothing to count.
        QVERIFY(!shown(app, "headerProgress"));
        QVERIFY(!shown(app, "headerProgressText"));
        QCOMPARE(object(app, "filterAll")->property("text").toString(), QStringLiteral("All"));
        const qreal searchY = searchField()->mapToScene({0, 0}).y();
        const qreal headerHeight = item(app, "participantsHeader")->height();

        app.shell.toasts()->clear();
        const qsizetype before = jobs();
        m_window.platform->control(QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 70030}});
        m_window.platform->control(
            QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 5003}, {"walkIn", true}});
        QTRY_COMPARE_WITH_TIMEOUT(watcher->pendingCount(), 2, kTimeoutMs);
        QVERIFY(participants->loading());
        QCOMPARE(jobs(), before);
        QVERIFY(toastTexts(app.shell.toasts()).isEmpty());

        // The list is in: the scan prints, the walk-in warns; nothing has moved.
        QTRY_VERIFY_WITH_TIMEOUT(participants->hasList(), kTimeoutMs);
        QCOMPARE(participants->count(), kParticipantCount);
        QTRY_COMPARE_WITH_TIMEOUT(jobs(), before + 1, kTimeoutMs);
        QCOMPARE(watcher->pendingCount(), 1);
        QCOMPARE(searchField()->mapToScene({0, 0}).y(), searchY);
        QCOMPARE(item(app, "participantsHeader")->height(), headerHeight);
        QCOMPARE(textOf(item(app, "headerSubtitle")), QStringLiteral("420 participants"));
        QCOMPARE(object(app, "filterAll")->property("text").toString(), QStringLiteral("All (420)"));
        const Json person = participants->participants()->all()[29]; // ticket 70030
        QTRY_VERIFY_WITH_TIMEOUT(toastTexts(app.shell.toasts()).size() == 2, kTimeoutMs);
        QStringList toasts = toastTexts(app.shell.toasts());
        QVERIFY2(toasts.contains(QStringLiteral("Printing badge for ") + scan::fullName(person)),
            qPrintable(toasts.join(QLatin1Char('\n'))));
        QVERIFY2(toasts.contains(QStringLiteral("Ticket 5003 scanned — no participant found")),
            qPrintable(toasts.join(QLatin1Char('\n'))));

        // Later polls and another walk-in: that one warns at once, the first never again.
        m_window.platform->control(
            QStringLiteral("scan"), {{"eventId", kEventId}, {"ticketId", 5004}, {"walkIn", true}});
        QTRY_COMPARE_WITH_TIMEOUT(watcher->pendingCount(), 2, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(toastTexts(app.shell.toasts()).size(), 3, kTimeoutMs);
        QSignalSpy polls(watcher, &ScanPrinter::pollFinished);
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, kTimeoutMs);
        toasts = toastTexts(app.shell.toasts());
        QCOMPARE(toasts.count(QStringLiteral("Ticket 5003 scanned — no participant found")), 1);
        QCOMPARE(toasts.count(QStringLiteral("Ticket 5004 scanned — no participant found")), 1);
        QCOMPARE(jobs(), before + 1);
        app.store.setScanToPrint(false);
        QTRY_VERIFY_WITH_TIMEOUT(m_window.printService->jobs().size() == before + 1, kTimeoutMs);
    }

    // The list is cached now: the screen opened again shows it at once, refreshing, before the
    // slow answer; then the fresh list without the note.
    void cachedListShowsBeforeTheSlowAnswer()
    {
        AppContext& app = *m_window.app;
        delayParticipants(4000);
        QElapsedTimer clock;
        clock.start();
        ParticipantsViewModel* participants = openTheEvent();
        QVERIFY(participants);
        QTRY_VERIFY_WITH_TIMEOUT(participants->hasList(), kTimeoutMs);
        QVERIFY2(clock.elapsed() < 3500, "the cached list waited for the platform");
        QVERIFY(participants->loading());
        QVERIFY(participants->refreshing());
        QCOMPARE(participants->count(), kParticipantCount);
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "headerNote"), kTimeoutMs);
        QCOMPARE(textOf(item(app, "headerNote")), QStringLiteral("Refreshing…"));
        QVERIFY(shown(app, "participantsList"));
        QVERIFY(!shown(app, "participantsLoading"));
        QTRY_VERIFY_WITH_TIMEOUT(item(app, "participantCard"), kTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(!participants->loading(), kTimeoutMs);
        QVERIFY(clock.elapsed() >= 3500);
        QVERIFY(!participants->refreshing());
        QVERIFY(participants->message().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!shown(app, "headerNote"), kTimeoutMs);
        QCOMPARE(participants->count(), kParticipantCount);
    }

    // The search as people say a name.
    void searchFindsNamesAsPeopleSayThem()
    {
        AppContext& app = *m_window.app;
        ParticipantsViewModel* participants = screen();
        QVERIFY(participants && participants->hasList());
        // Someone with an accent in the name, and a plain word for the one-word case.
        int row = -1;
        QString first, last;
        for (int i = 0; i < participants->count() && row < 0; ++i) {
            const Json& p = list()->all()[size_t(i)];
            first = toQt(stringMember(p, "firstName"));
            last = toQt(stringMember(p, "lastName"));
            if (!first.isEmpty() && ParticipantListModel::fold(last) != last.toLower() && !last.contains(u' '))
                row = i;
        }
        QVERIFY(row >= 0);
        const QString id = list()->all()[size_t(row)].value("id", Json()).dump().c_str();
        const struct {
            QString typed;
            bool found;
        } cases[] = {
            {first + u' ' + last, true},
            {last.toUpper() + u' ' + first.toLower(), true},
            {ParticipantListModel::fold(first + u' ' + last), true},
            {u"  "_qs + ParticipantListModel::fold(last) + u"   "_qs, true},
            {first + u" zzzz"_qs, false},
        };
        for (const auto& entry : cases) {
            search(entry.typed);
            QVERIFY2(shownIds().contains(id) == entry.found, qPrintable(entry.typed));
            for (int shownRow = 0; shownRow < list()->rowCount(); ++shownRow) {
                const Json& p = list()->all()[size_t(list()->sourceRow(shownRow))];
                QVERIFY2(ParticipantListModel::matches(p, entry.typed), qPrintable(entry.typed));
            }
        }
        // One word as before: the members holding it, in any case.
        search(QStringLiteral("example"));
        QCOMPARE(list()->rowCount(), participants->count());

        // Nobody: the empty state, and its button opens the manual dialog with the words.
        search(QStringLiteral("Zyx Qwvut-Ploo"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "participantsEmpty"), kTimeoutMs);
        QCOMPARE(object(app, "participantsEmpty")->property("text").toString(),
            QStringLiteral("No one matches “Zyx Qwvut-Ploo”"));
        QObject* dialog = object(app, "manualBadgeDialog");
        QVERIFY(dialog);
        click(object(app, "noMatchManualButton"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kTimeoutMs);
        QCOMPARE(object(app, "manualFirstName")->property("text").toString(), QStringLiteral("Zyx"));
        QCOMPARE(object(app, "manualLastName")->property("text").toString(), QStringLiteral("Qwvut-Ploo"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);

        // Escape, then the clear button, empty the field.
        searchField()->forceActiveFocus();
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QCOMPARE(participants->search(), QString());
        QCOMPARE(list()->rowCount(), kParticipantCount);
        search(QStringLiteral("an"));
        QVERIFY(shown(app, "searchClear"));
        click(object(app, "searchClear"));
        QCOMPARE(participants->search(), QString());
        QCOMPARE(textOf(searchField()), QString());

        // Enter: several matches print nothing while none is highlighted; exactly one is
        // highlighted at once and prints once.
        const qsizetype before = jobs();
        search(QStringLiteral("an"));
        QVERIFY(list()->rowCount() > 1);
        QCOMPARE(participants->highlightedRow(), -1);
        QTest::keyClick(app.window(), Qt::Key_Return);
        search(QStringLiteral(".10042@"));
        QCOMPARE(list()->rowCount(), 1);
        QCOMPARE(participants->highlightedRow(), 0);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(jobs(), before + 1, kTimeoutMs);
        QTest::qWait(kPrintMs + 500);
        QCOMPARE(jobs(), before + 1);
        QVERIFY(!participants->hasSelection());
        search({});
    }

    // Type, see, print: Down and Up move the highlight over the matches, the hint and the count
    // say what Enter does, and Enter prints the highlighted participant once; again, with the
    // reprint guard on, it asks first. Escape closes the preview before the search.
    void keyboardPrintsTheHighlightedParticipant()
    {
        AppContext& app = *m_window.app;
        ParticipantsViewModel* participants = screen();
        QVERIFY(participants && participants->hasList());
        search(QStringLiteral("an"));
        const int rows = list()->rowCount();
        QVERIFY(rows > 2);
        QCOMPARE(textOf(item(app, "searchKeyHint")), QStringLiteral("↑ ↓ choose · Enter ↵ prints"));
        QCOMPARE(textOf(item(app, "searchMatchCount")), QStringLiteral("%1 of 420").arg(rows));

        // Up without a highlight starts at the last card; Down stops at it; Down, Down from none.
        QTest::keyClick(app.window(), Qt::Key_Up);
        QCOMPARE(participants->highlightedRow(), rows - 1);
        QTest::keyClick(app.window(), Qt::Key_Down);
        QCOMPARE(participants->highlightedRow(), rows - 1);
        search(QStringLiteral("an"));
        QTest::keyClick(app.window(), Qt::Key_Down);
        QTest::keyClick(app.window(), Qt::Key_Down);
        QCOMPARE(participants->highlightedRow(), 1);
        const int source = list()->sourceRow(1);
        const Json person = list()->all()[size_t(source)];
        const QString id = list()->index(1).data(ParticipantListModel::ParticipantIdRole).toString();
        QCOMPARE(textOf(item(app, "searchKeyHint")),
            QStringLiteral("Enter ↵ prints ") + ParticipantListModel::fullName(person));
        QTRY_VERIFY_WITH_TIMEOUT(m_window.card(id), kTimeoutMs);
        // Told to screen readers: the card is "selected", the field describes what Enter does.
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(m_window.card(id));
        QVERIFY(card && card->state().selected);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(searchField());
        QVERIFY(field);
        QCOMPARE(field->text(QAccessible::Description), textOf(item(app, "searchKeyHint")));

        const int printedBefore = list()->summaryAt(source) ? list()->summaryAt(source)->count : 0;
        const qsizetype before = jobs();
        QTest::keyClick(app.window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(jobs(), before + 1, kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(list()->summaryAt(source) && list()->summaryAt(source)->count == printedBefore + 1,
            kTimeoutMs);
        QTest::qWait(200);
        QCOMPARE(jobs(), before + 1);
        QVERIFY(!participants->hasSelection());

        // Printed now: with the guard on, Enter asks like the card's button, and prints nothing.
        app.store.setAskBeforeReprint(true);
        QTRY_VERIFY_WITH_TIMEOUT(!participants->selectedPrinting() && !list()->isPrinting(source), kTimeoutMs);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(participants->reprint()->asked(), kTimeoutMs);
        QCOMPARE(jobs(), before + 1);
        participants->reprint()->cancel();
        app.store.setAskBeforeReprint(false);

        // Escape: the preview panel first, then the search and its highlight.
        participants->select(1);
        QTRY_VERIFY_WITH_TIMEOUT(item(app, "badgePreviewPanel"), kTimeoutMs);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QVERIFY(!participants->hasSelection());
        QCOMPARE(participants->search(), QStringLiteral("an"));
        QCOMPARE(participants->highlightedRow(), 1);
        QTest::keyClick(app.window(), Qt::Key_Escape);
        QCOMPARE(participants->search(), QString());
        QCOMPARE(participants->highlightedRow(), -1);
        QCOMPARE(textOf(item(app, "searchKeyHint")), QString());
        QCOMPARE(textOf(item(app, "searchMatchCount")), QString());
    }

    // Typing while the grid has the keyboard lands in the search, and the search keeps it.
    void typingOnTheGridGoesToTheSearch()
    {
        AppContext& app = *m_window.app;
        ParticipantsViewModel* participants = screen();
        QVERIFY(participants && participants->hasList());
        QQuickItem* grid = item(app, "participantsList");
        grid->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(grid->hasActiveFocus());
        for (const char key : {'L', 'u', ' ', 'k'})
            QTest::keyClick(app.window(), key);
        QVERIFY(searchField()->hasActiveFocus());
        QCOMPARE(participants->search(), QStringLiteral("Lu k"));
        QCOMPARE(textOf(searchField()), QStringLiteral("Lu k"));
        search({});
    }

    // With "Not printed" chosen, a print says "Printing…" on its card, then removes that one row;
    // the list stays where it was.
    void printKeepsTheFilteredListWhereItWas()
    {
        AppContext& app = *m_window.app;
        ParticipantsViewModel* participants = screen();
        QVERIFY(participants && participants->hasList());
        click(object(app, "filterNotPrinted"));
        QCOMPARE(participants->printFilter(), 1);
        auto* grid = item(app, "participantsList");
        QVERIFY(grid);
        const int rows = list()->rowCount();
        QVERIFY(rows > 100);
        QVERIFY(QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, 60), Q_ARG(int, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(grid->property("contentY").toReal() > 0, kTimeoutMs);
        const qreal contentY = grid->property("contentY").toReal();
        QSignalSpy resets(list(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removed(list(), &QAbstractItemModel::rowsRemoved);

        const QString id = list()->index(62).data(ParticipantListModel::ParticipantIdRole).toString();
        const QString next = list()->index(63).data(ParticipantListModel::ParticipantIdRole).toString();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.card(id), kTimeoutMs);
        const qsizetype before = jobs();
        const int printed = participants->printedCount();
        click(itemIn(m_window.card(id), QStringLiteral("printCardButton")));
        // Under way, the card says so.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_window.card(id)->property("printedMark").toString(), QStringLiteral("Printing…"), kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(jobs(), before + 1, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(list()->rowCount(), rows - 1, kTimeoutMs);
        // The day's progress in the header counts the print.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(item(app, "headerProgressText")),
            QStringLiteral("%1 of %2 printed").arg(printed + 1).arg(kParticipantCount), kTimeoutMs);
        QVERIFY(shown(app, "headerProgress"));
        QCOMPARE(item(app, "headerProgressFill")->width(),
            qreal(qRound(item(app, "headerProgress")->width() * (printed + 1) / kParticipantCount)));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 62);
        QTest::qWait(100);
        QCOMPARE(grid->property("contentY").toReal(), contentY);
        // The next participant took the printed one's place.
        QCOMPARE(list()->index(62).data(ParticipantListModel::ParticipantIdRole).toString(), next);
        click(object(app, "filterAll"));
    }

    // A print of the manual dialog ends while the dialog is open again: it stays as it is; the
    // print of this opening empties and closes it.
    void manualDialogReactsOnlyToItsOwnPrint()
    {
        AppContext& app = *m_window.app;
        ParticipantsViewModel* participants = screen();
        QVERIFY(participants);
        QObject* dialog = object(app, "manualBadgeDialog");
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(dialog, "openWith", Q_ARG(QVariant, u"Robin"_qs), Q_ARG(QVariant, u""_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kTimeoutMs);
        QObject* printButton = object(app, "manualPrintButton");
        const qsizetype before = jobs();
        click(printButton);
        QVERIFY(participants->manualBadge()->printing());
        QVERIFY(dialog->property("printing").toBool());

        // Closed and opened again while that print runs: a new opening, free to print.
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kTimeoutMs);
        QVERIFY(!dialog->property("printing").toBool());
        object(app, "manualLastName")->setProperty("text", u"Kim"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!participants->manualBadge()->printing(), kTimeoutMs);
        QCOMPARE(jobs(), before + 1);
        QTest::qWait(200);
        QVERIFY(dialog->property("visible").toBool());
        QCOMPARE(object(app, "manualLastName")->property("text").toString(), u"Kim"_qs);

        click(printButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);
        QCOMPARE(jobs(), before + 2);
        QCOMPARE(object(app, "manualFirstName")->property("text").toString(), QString());
        QCOMPARE(object(app, "manualLastName")->property("text").toString(), QString());
    }

    // The tooltips take turns: the one asked for last shows (hover, then keyboard focus), and a
    // dialog that opens closes it.
    void toolTipsShowOneAtATime()
    {
        AppContext& app = *m_window.app;
        QQuickWindow* window = app.window();
        const auto shownTips = [window] {
            QStringList texts;
            for (QObject* tip : window->findChildren<QObject*>()) {
                if (tip->inherits("QQuickToolTip") && tip->property("visible").toBool())
                    texts.append(tip->property("text").toString());
            }
            return texts;
        };
        QQuickItem* settings = item(app, "settingsButton");
        QQuickItem* more = item(app, "moreButton");
        QVERIFY(settings && more);
        QTest::mouseMove(window, settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(shownTips(), QStringList {QStringLiteral("Settings")}, kTimeoutMs);
        more->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(shownTips(), QStringList {more->property("toolTipText").toString()}, kTimeoutMs);

        QObject* dialog = object(app, "manualBadgeDialog");
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(shownTips().isEmpty(), qPrintable(shownTips().join(u'\n')), kTimeoutMs);
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kTimeoutMs);
        QTest::mouseMove(window, QPoint(window->width() / 2, 2));
    }
};

TESSALY_WINDOW_TEST_MAIN(TestDoor)

#include "tst_door.moc"
