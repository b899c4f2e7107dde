// The participants grid as assistive technology reads it, in the whole window wired as main()
// wires it, against the stand-in platform and print service: the accessibility tree holds the
// cards on screen, each with its print action, and none of the cards the grid keeps for reuse
// (after a search, a cleared search, a scroll), nor does the keyboard focus stay on one of those.
// Any QML warning fails.

#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "WindowFixture.h"

#include <algorithm>
#include <QAccessible>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;
using namespace tessaly::test;

namespace {

// What the accessibility tree holds of the grid: the cards' names and the print actions' names.
struct Exposed {
    QStringList cards;
    QStringList printActions;
};

void collect(QAccessibleInterface* node, Exposed& exposed, int depth = 0)
{
    QVERIFY2(depth < 64, "the accessibility tree loops");
    const QObject* target = node->object();
    const QString name = target ? target->objectName() : QString();
    if (name == QLatin1String("participantCard"))
        exposed.cards.append(node->text(QAccessible::Name));
    if (name == QLatin1String("printCardButton") && node->actionInterface()
        && node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        exposed.printActions.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i))
            collect(child, exposed, depth + 1);
    }
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    WindowFixture m_window;
    ParticipantsViewModel* m_participants = nullptr;

    ParticipantListModel* list() const { return m_participants->participants(); }
    QQuickItem* grid() const { return item(*m_window.app, "participantsList"); }

    Exposed exposed() const
    {
        Exposed found;
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_window.app->window());
        if (window)
            collect(window, found);
        found.cards.sort();
        found.printActions.sort();
        return found;
    }

    // The names of the rows whose cards are in sight: the cells the grid holds that overlap its
    // visible part, less the gap below each card.
    QStringList namesOnScreen() const
    {
        QQuickItem* view = grid();
        const qreal top = view->property("contentY").toReal();
        const qreal bottom = top + view->height();
        const qreal cardHeight = item(*m_window.app, "participantCard")->height();
        QStringList names;
        for (int row = 0; row < list()->rowCount(); ++row) {
            QQuickItem* cell = nullptr;
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(int, row));
            if (cell && cell->y() + cardHeight > top && cell->y() < bottom)
                names.append(list()->index(row).data(ParticipantListModel::NameRole).toString());
        }
        names.sort();
        return names;
    }

    QStringList printNames(const QStringList& names) const
    {
        QStringList printing;
        for (const QString& name : names)
            printing.append(QStringLiteral("Print \u2013 ") + name);
        return printing;
    }

    void search(const QString& text) { m_window.typeSearch(text); }

private Q_SLOTS:
    void initTestCase()
    {
        // As when a screen reader is running: the controls then expose their names and roles.
        QAccessible::setActive(true);
        m_window.setUp(WindowFixture::printers({QStringLiteral("Desk 1")}));
        if (QTest::currentTestFailed())
            return;
        AppContext& app = m_window.makeApp();
        await(app.stored.saveOnboarding(OnboardingState {true, false}));
        QVERIFY(m_window.startApp());
        QVERIFY(m_window.signIn());
        m_participants = m_window.openDemoEvent();
        QVERIFY(m_participants);
        QTRY_VERIFY_WITH_TIMEOUT(m_participants->hasList() && !m_participants->loading(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(item(app, "participantCard"), kTimeoutMs);
    }

    void cleanup() { test::verifyNoAppWarnings(); }

    void cleanupTestCase() { m_window.app.reset(); }

    // A search that leaves one card exposes that card alone, with its print action; the search
    // cleared, and a scroll, expose the cards then in sight, by their names of now.
    void treeHoldsTheCardsOnScreenOnly()
    {
        QStringList shownFirst = namesOnScreen();
        QVERIFY(shownFirst.size() > 4);
        QTRY_COMPARE_WITH_TIMEOUT(exposed().cards, shownFirst, kTimeoutMs);

        // Someone whose full name holds letters beyond ASCII and matches nobody else, and who is
        // not among the cards shown (so that a card kept for reuse would still show another).
        QString person;
        for (const Json& p : list()->all()) {
            const QString name
                = toQt(stringMember(p, "firstName")) + QLatin1Char(' ') + toQt(stringMember(p, "lastName"));
            if (ParticipantListModel::fold(name) == name.toLower() || shownFirst.contains(name))
                continue;
            const auto matching = std::count_if(list()->all().begin(), list()->all().end(),
                [&](const Json& other) { return ParticipantListModel::matches(other, name); });
            if (matching == 1) {
                person = name;
                break;
            }
        }
        QVERIFY(!person.isEmpty());

        search(person);
        QCOMPARE(list()->rowCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(namesOnScreen(), QStringList {person}, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(exposed().cards, QStringList {person}, kTimeoutMs);
        QCOMPARE(exposed().printActions, printNames({person}));

        search({});
        QCOMPARE(list()->rowCount(), m_participants->count());
        QTRY_COMPARE_WITH_TIMEOUT(namesOnScreen(), shownFirst, kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(exposed().cards, shownFirst, kTimeoutMs);
        QCOMPARE(exposed().printActions, printNames(shownFirst));

        // Further down: the cards scrolled away leave, the ones scrolled to come.
        QVERIFY(QMetaObject::invokeMethod(
            grid(), "positionViewAtIndex", Q_ARG(int, 100), Q_ARG(int, 1 /* GridView.Beginning */)));
        QTRY_VERIFY_WITH_TIMEOUT(!namesOnScreen().contains(shownFirst.first()), kTimeoutMs);
        const QStringList shownLater = namesOnScreen();
        QTRY_COMPARE_WITH_TIMEOUT(exposed().cards, shownLater, kTimeoutMs);
        QCOMPARE(exposed().printActions, printNames(shownLater));
        QVERIFY(QMetaObject::invokeMethod(grid(), "positionViewAtBeginning"));
    }

    // The keyboard on a card whose row a search takes away: the focus goes with the row, to
    // nothing the tree has lost.
    void focusLeavesWithTheCard()
    {
        QQuickItem* view = grid();
        search({});
        QTRY_VERIFY_WITH_TIMEOUT(!exposed().cards.isEmpty(), kTimeoutMs);
        view->setProperty("currentIndex", 0);
        view->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem* focused = m_window.app->window()->activeFocusItem();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("participantCard"));
        const QString before = focused->property("name").toString();

        m_participants->setSearch(QStringLiteral("zzzz-nobody"));
        QCOMPARE(list()->rowCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(exposed().cards.isEmpty(), kTimeoutMs);
        focused = m_window.app->window()->activeFocusItem();
        QVERIFY2(!focused || focused->objectName() != QLatin1String("participantCard"),
            qPrintable(before + QStringLiteral(" kept the focus")));
        search({});
    }
};

TESSALY_WINDOW_TEST_MAIN(TestAccessibility)

#include "tst_accessibility.moc"
