// The participants screen's list model and view model: the search, the card texts, the manual
// badge, colour and logo; loading against the stand-in platform with a real cache file; the
// screen's prints through the print desk to the stand-in print service and their rows in the
// print history; the marks (the cards' state lines), the print filter, the prints under way, the
// question before a reprint and the scans panel's rows.

#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "desk/BadgeInputs.h"
#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/DatabaseService.h"
#include "host/HttpService.h"
#include "platform/PlatformClient.h"
#include "platform/PlatformSimProcess.h"
#include "printing/PrintDispatcher.h"
#include "PrintServiceFixture.h"
#include "state/EventRoster.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "support/PrintedRecords.h"
#include "ui/participants/ParticipantListModel.h"
#include "ui/participants/ParticipantsViewModel.h"
#include "ui/participants/ScanFeed.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/ToastModel.h"
#include "ui/shell/Translator.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace tessaly;
using tessaly::test::await;

Q_DECLARE_METATYPE(tessaly::Json)

namespace {

// Participants for the search: ids in list order.
Json searchList()
{
    // The rows are picked for their gaps as much as for their names: id 3 has a blank inside the
    // first name, id 5 has no members to search, id 6 has null, a number and an empty text where
    // texts belong, and one id is itself a text. Tests below name these ids in their expectations,
    // so a changed name can alter several search results at once.
    return Json::parse(
        "[ "
        "{\"id\": 1, \"firstName\": \"Anna\", \"lastName\": \"MÜLLER\", \"email\": \"anna@example.org\", "
        "\"company\": {\"id\": 7, \"name\": \"Quellwerk Labs\"}}, "
        "{\"id\": 2, \"firstName\": \"Jürgen\", \"lastName\": \"Groß\", \"email\": "
        "\"JUERGEN.gross@Beispiel.DE\"}, "
        "{\"id\": 3, \"firstName\": \"Mary Ann\", \"lastName\": \"Smith\"}, "
        "{\"id\": 4, \"lastName\": \"Nofirst\", \"company\": {\"id\": 8}}, "
        "{\"id\": 5}, "
        "{\"id\": 6, \"firstName\": null, \"lastName\": 42, \"email\": \"\", \"company\": null}, "
        "{\"id\": \"text-7\", \"firstName\": \"Zoë\", \"lastName\": \"Lefèvre-Øster\", \"position\": "
        "\"CTO\"}, "
        "{\"id\": 8, \"firstName\": \"Björn\", \"lastName\": \"Größmann-Übelhör\"} "
        "]");
}

// Stands in for a fetch that brings nothing. The co_return makes it a coroutine, which the
// roster's callback needs to return; the fetched value is left at its defaults.
QCoro::Task<EventRoster::Fetched> noList()
{
    co_return EventRoster::Fetched {};
}

// Reads the rows through the model's roles, as a view would, so the result reflects both the
// filter and the order of the rows. Ids become text here, which lets number ids and \"text-7\" be
// compared in one list.
QStringList shownIds(const ParticipantListModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.index(row).data(ParticipantListModel::ParticipantIdRole).toString());
    return ids;
}

} // namespace

class TstParticipants : public QObject {
    Q_OBJECT

    test::PlatformSimProcess m_sim;
    // The two names given here are the printers the tests select by name through setPrinter, so
    // they must stay the same as the names used there.
    test::PrintServiceFixture m_fixture {QStringList {QStringLiteral("Desk 1"), QStringLiteral("Desk 2")}};
    Translator m_translator {m_fixture.state.store};
    HttpService m_http;
    DatabaseService m_database {m_fixture.state.dir.path()};
    CacheDatabase m_cache {m_database};
    PrintHistory m_history {m_cache};
    std::unique_ptr<PlatformClient> m_platform;
    std::unique_ptr<AppShell> m_shell;
    std::unique_ptr<PrintDispatcher> m_dispatcher;
    std::unique_ptr<PrintDesk> m_desk;
    std::unique_ptr<ScanPrinter> m_scanPrinter;

    // The screen's facilities, with `desk` and `history` in place of the fixture's.
    ParticipantsViewModel::Uses uses(PrintDesk* desk = nullptr, PrintHistory* history = nullptr)
    {
        // A null argument picks the fixture's object. A test that passes its own desk should pass
        // the history that desk was built on as well, or the screen would read marks from one
        // history while its prints are recorded in another.
        return {*m_platform, m_cache, m_fixture.state.store, m_translator, *m_shell, desk ? *desk : *m_desk,
            *m_scanPrinter, history ? *history : m_history, m_fixture.commands};
    }

    // Takes the id as Json so that number ids and text ids such as \"evt-herbst\" go through
    // unchanged.
    static Json event(Json id) { return Json {{"id", std::move(id)}, {"name", "Event"}}; }

    std::unique_ptr<ParticipantsViewModel> openScreen(const Json& eventRecord)
    {
        // The event is set before the facilities are handed over, and nothing is loaded yet. The
        // caller goes on with load() to wait for the list, open() to start loading and return, or
        // participants()->reset() to supply a list without any request.
        auto screen = std::make_unique<ParticipantsViewModel>();
        screen->setEvent(eventRecord);
        screen->use(uses());
        return screen;
    }

    std::vector<PrintHistoryEntry> entries(const Json& eventId)
    {
        // Reads the rows back from the database rather than from the screen, under the pair of
        // platform address and event id. Rows of other events, and so of other tests, are left
        // out.
        return await(m_history.rows().loadEntries(m_sim.base(), eventId));
    }

    // A screen of `eventId` showing `list` without loading it, its history's summaries read.
    std::unique_ptr<ParticipantsViewModel> screenWith(const Json& eventId, const Json& list)
    {
        auto screen = openScreen(event(eventId));
        screen->participants()->reset(list);
        // Waiting here means that printedCount() and the mark roles already reflect the stored
        // rows when the caller makes its first check.
        await(screen->loadPrints());
        return screen;
    }

    // The desk's prints have ended (their rows written with the outcome) and the event has `count`
    // rows: a row is there from the moment its badge is handed over.
    bool printsSettled(const Json& eventId, size_t count)
    {
        // Both halves are needed. The row count alone can be reached while the outcome is still to
        // be written, and an idle desk alone says nothing about how many badges were recorded. The
        // count must match exactly, so one row too many also ends in false after 20 seconds.
        return QTest::qWaitFor(
            [&] { return m_desk->jobsUnderWay() == 0 && entries(eventId).size() == count; }, 20000);
    }

    void fault(const Json& body) { m_sim.control(QStringLiteral("fault"), body); }

    // Waits for `count` more jobs at the stand-in print service than `before`.
    bool jobsArrive(qsizetype before, qsizetype count)
    {
        // Accepts more jobs than asked for, so it only proves arrival. A test that must rule out
        // an extra print compares the exact number once the desk is idle.
        return QTest::qWaitFor([&] { return m_fixture.sim->jobs().size() >= before + count; }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first because m_sim.base() is used for the platform client, the login and the
        // session. When a check in initTestCase fails, Qt Test runs none of the test functions, so
        // they can rely on what is built here.
        QVERIFY2(m_sim.start({QStringLiteral("--data"), QStringLiteral(TESSALY_SCREENSHOT_DATA)}),
            qPrintable(m_sim.error()));
        m_platform = std::make_unique<PlatformClient>(m_http, m_fixture.state.store, m_sim.base());
        m_shell = std::make_unique<AppShell>(m_fixture.state.store, &m_cache);
        m_dispatcher = std::make_unique<PrintDispatcher>(*m_fixture.qz, m_fixture.commands);
        // The desk gets the history, which is how its prints become rows. The scan printer is then
        // built on this same desk, so a scan and a click for one person meet in one place and the
        // desk can tell that a badge is already under way.
        m_desk = std::make_unique<PrintDesk>(m_fixture.state.store, *m_dispatcher, &m_history);
        m_scanPrinter = std::make_unique<ScanPrinter>(m_fixture.state.store, *m_platform, *m_desk, &m_history);
        // This is the printer setting the tests start from. A test that changes it puts both
        // printers back through a scope guard, which also runs when one of its checks fails and
        // returns early.
        m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1", "Desk 2"})}});
        await(m_cache.openCacheDatabase());
        const LoginResult signedIn = await(m_platform->login(
            QStringLiteral("organiser@demo.test"), QStringLiteral("demo1234"), QStringLiteral("4711")));
        m_fixture.state.store.setAuth(
            Session {signedIn.accessToken, signedIn.refreshToken, QStringLiteral("4711"), m_sim.base()});
    }

    void cleanup() { m_sim.control(QStringLiteral("reset")); }

    // ---- the list model ----

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        // The whole list in its own order. It includes ids 5 and 6, which have no text to be found
        // by, because an empty search must not depend on there being something to match.
        const QStringList all {"1", "2", "3", "4", "5", "6", "text-7", "8"};
        QTest::newRow("nothing typed: everyone, also without any searchable member") << "" << all;
        QTest::newRow("lower case finds capitals in a last name") << "müller" << QStringList {"1"};
        QTest::newRow("upper case finds lower case") << "ANNA" << QStringList {"1"};
        QTest::newRow("e-mail address, any case") << "juergen.gross@beispiel" << QStringList {"2"};
        QTest::newRow("company name") << "quellwerk" << QStringList {"1"};
        // Id 8 matches because the accent is ignored while the sharp s is kept: \"Größmann\" is
        // compared as \"großmann\", which starts with \"groß\". Were the sharp s turned into
        // \"ss\" on one side only, both hits would be lost.
        QTest::newRow("sharp s kept as it is") << "groß" << QStringList {"2", "8"};
        QTest::newRow("accents ignored in several words") << "bjorn größmann-übelhör" << QStringList {"8"};
        QTest::newRow("letters beyond ASCII") << "lefèvre-ø" << QStringList {"text-7"};
        QTest::newRow("accents ignored in the search") << "muller" << QStringList {"1"};
        QTest::newRow("accents ignored in the text") << "lefevre" << QStringList {"text-7"};
        QTest::newRow("accents typed where the name has none") << "smîth" << QStringList {"3"};
        // The stroke in \"Ø\" is part of the letter and not a separable accent, so removing
        // accents leaves it alone. The name is compared as \"øster\", and \"oster\" does not occur
        // in it.
        QTest::newRow("letters without a base letter stay") << "oster" << QStringList {};
        QTest::newRow("full name") << "Anna Müller" << QStringList {"1"};
        QTest::newRow("full name the other way round") << "muller anna" << QStringList {"1"};
        QTest::newRow("words across name and company") << "anna quellwerk" << QStringList {"1"};
        // \"anna\" is found only in id 1 and \"smith\" only in id 3. Since one participant has to
        // contain each word, nobody is left.
        QTest::newRow("every word must be found") << "anna smith" << QStringList {};
        QTest::newRow("a word within a member holding a blank") << "mary ann" << QStringList {"3"};
        QTest::newRow("blanks around and between words") << "  zoe \t lef  " << QStringList {"text-7"};
        QTest::newRow("blanks alone: everyone") << "   " << all;
        QTest::newRow("position is not searched") << "cto" << QStringList {};
        // Id 6 has the number 42 as last name. Only texts are searched, so a member of another
        // type neither matches nor disturbs the search.
        QTest::newRow("a number is no text") << "42" << QStringList {};
        QTest::newRow("no match") << "zzz" << QStringList {};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        ParticipantListModel model;
        model.reset(searchList());
        model.setSearch(search);
        QCOMPARE(shownIds(model), ids);
        // Asks the static matcher about each row shown, with sourceRow() leading from the shown
        // row back to the index in the whole list. It proves that the model and the matcher agree
        // on what is shown; that nothing is missing is proved by the comparison of ids before it.
        for (int row = 0; row < model.rowCount(); ++row)
            QVERIFY(ParticipantListModel::matches(model.all()[size_t(model.sourceRow(row))], search));
    }

    void cardTexts_data()
    {
        QTest::addColumn<Json>("participant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("detail");
        const Json company {{"id", 1}, {"name", "Quellwerk Labs"}};
        QTest::newRow("position and company")
            << Json {{"firstName", "Anna"}, {"lastName", "Weiß"}, {"position", "CTO"}, {"company", company}}
            << "Anna Weiß"
            << "AW"
            << "CTO • Quellwerk Labs";
        // The initial is taken as it is written: \"anna\" gives \"a\", not \"A\". With no company
        // there is also no separator after the position.
        QTest::newRow("position without company")
            << Json {{"firstName", "anna"}, {"position", "CTO"}} << "anna"
            << "a"
            << "CTO";
        QTest::newRow("company without position")
            << Json {{"lastName", "Øster"}, {"company", company}} << "Øster"
            << "Ø"
            << "Quellwerk Labs";
        // An empty text must be treated like a missing one, or the detail line would begin with a
        // separator and nothing before it.
        QTest::newRow("empty position counts as none")
            << Json {{"firstName", "A"}, {"lastName", "B"}, {"position", ""}, {"company", company}} << "A B"
            << "AB"
            << "Quellwerk Labs";
        QTest::newRow("nothing at all") << Json::object() << ""
                                        << ""
                                        << "";
        // The first letter takes four bytes in UTF-8 and therefore two units in a QString;
        // initials cut after one unit would hold half a character. The expected text is split in
        // two literals because \"B\" is a hex digit and would otherwise be read as part of the
        // escape before it.
        QTest::newRow("letter beyond the basic plane stays whole")
            << Json {{"firstName", "\xF0\x9D\x90\x80lpha"}, {"lastName", "Beta"}}
            << "\xF0\x9D\x90\x80lpha Beta"
            << "\xF0\x9D\x90\x80"
               "B"
            << "";
    }
    void cardTexts()
    {
        QFETCH(Json, participant);
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QFETCH(QString, detail);
        ParticipantListModel model;
        // One participant is wrapped in an array because the model takes a whole list; anything
        // that is not a list leaves it empty.
        model.reset(Json::array({participant}));
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(ParticipantListModel::NameRole).toString(), name);
        QCOMPARE(index.data(ParticipantListModel::InitialsRole).toString(), initials);
        QCOMPARE(index.data(ParticipantListModel::DetailRole).toString(), detail);
    }

    // Typing narrows and widens the rows through model resets the tester accepts; the count,
    // the selection and printing are not affected by the search.
    void searchingUnderTheModelTester()
    {
        // This screen is not given its facilities: the list, the search and the selection work
        // without a platform, cache or desk.
        ParticipantsViewModel screen;
        // The tester listens to the model's signals and checks after each that rows and indexes
        // are consistent, so a wrong row range announced during a search fails here even if the
        // final rows are right.
        QAbstractItemModelTester tester(screen.participants());
        screen.participants()->reset(searchList());
        screen.select(1);
        QCOMPARE(screen.selectedSourceRow(), 1);
        // Created after the first reset of the list, so that it counts only what the searches
        // cause.
        QSignalSpy resets(screen.participants(), &QAbstractItemModel::modelAboutToBeReset);
        // The texts narrow step by step, then jump: from \"anna m\" to nothing, and from there to
        // other letters. That covers rows leaving, rows coming back in between others, and a
        // change that does nothing, such as the blank after \"anna\".
        for (const char* text : {"a", "an", "ann", "anna", "anna ", "anna m", "", "j", "o", "er", "", "ü"}) {
            screen.setSearch(QString::fromUtf8(text));
            QCOMPARE(screen.count(), 8);
            QCOMPARE(screen.selectedSourceRow(), 1);
            // The rows moved one keystroke at a time are those a fresh list shows for the text.
            ParticipantListModel fresh;
            // Here the search is set before the list, the other way round from the screen, so the
            // rows are built in one go. Comparing the two shows that stepwise changes end in the
            // same rows in the same order.
            fresh.setSearch(QString::fromUtf8(text));
            fresh.reset(searchList());
            QCOMPARE(shownIds(*screen.participants()), shownIds(fresh));
        }
        // The searches changed the rows only by removing and inserting them. A reset would make a
        // view drop its scroll position and build its cards anew at each keystroke.
        QCOMPARE(resets.count(), 0);
        screen.setSearch(QStringLiteral("anna"));
        // rowOf() goes from the whole list to the shown rows. With \"anna\" only the participant
        // at index 0 is shown, so index 1 has no row and gives -1; sourceRow() goes the other way
        // and gives -1 for a row beyond those shown.
        QCOMPARE(screen.participants()->rowOf(1), -1);
        QCOMPARE(screen.participants()->rowOf(0), 0);
        QCOMPARE(screen.participants()->sourceRow(5), -1);
        screen.participants()->reset(Json::object()); // not a list: empty
        QCOMPARE(screen.participants()->rowCount(), 0);
    }

    // Marks are a set of participants (by their index in the whole list), shown by the "marked"
    // role whatever the search; selecting marks the one selected alone, and a new list has none.
    void marks()
    {
        ParticipantsViewModel screen;
        ParticipantListModel& model = *screen.participants();
        QAbstractItemModelTester tester(&model);
        model.reset(searchList());
        // Collects the marks through the role, so it sees only participants the search lets
        // through. isMarked() and marked() are asked where hidden ones matter.
        const auto marked = [&] {
            QStringList ids;
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.index(row).data(ParticipantListModel::MarkedRole).toBool())
                    ids.append(model.index(row).data(ParticipantListModel::ParticipantIdRole).toString());
            }
            return ids;
        };
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.mark(0);
        model.mark(2);
        model.mark(2);
        model.mark(99); // out of range
        // Four calls, two signals: marking index 2 again changes nothing, and 99 lies outside the
        // list of eight. Neither may announce a change.
        QCOMPARE(changes.count(), 2);
        QCOMPARE(marked(), QStringList({"1", "3"}));
        model.setSearch(QStringLiteral("mary"));
        QCOMPARE(marked(), QStringList({"3"}));
        QVERIFY(model.isMarked(0)); // hidden, still marked
        model.setSearch({});
        model.unmark(0);
        QCOMPARE(marked(), QStringList({"3"}));
        // At this point index 2 is marked. Selecting index 4 replaces that mark rather than adding
        // to it, which leaves only the participant with id 5.
        screen.select(4);
        QCOMPARE(marked(), QStringList({"5"}));
        QCOMPARE(screen.selectedSourceRow(), 4);
        screen.clearSelection();
        QVERIFY(model.marked().empty());
        model.mark(1);
        // The same list is given again, and still the marks go. They are indexes into the list,
        // and after a reset an index could stand for somebody else.
        model.reset(searchList());
        QVERIFY(model.marked().empty());
    }

    // Changes scattered over a long list: rows and rows leave and come, never a reset.
    void scatteredChangesUnderTheModelTester()
    {
        Json list = Json::array();
        // The names alternate so that matches lie scattered: odd numbers are \"Odd\", multiples of
        // three are \"Cd\". The search \"odd cd\" therefore keeps 3, 9, 15 and so on up to 999,
        // each apart from the next, which forces many separate row ranges.
        for (int i = 0; i < 1000; ++i)
            list.push_back(Json {{"id", i}, {"firstName", i % 2 ? "Odd" : "Even"}, {"lastName", i % 3 ? "Ab" : "Cd"}});
        ParticipantListModel model;
        QAbstractItemModelTester tester(&model);
        model.reset(list);
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        // The order makes rows leave, come back and swap: from \"odd\" to \"odd cd\" rows only
        // leave, from there to \"cd\" the even multiples of three come in between, and from
        // \"even\" to \"odd\" the two sets have no row in common.
        for (const char* text : {"odd", "odd cd", "cd", "even ab", "", "even", "odd"}) {
            model.setSearch(QString::fromUtf8(text));
            ParticipantListModel fresh;
            fresh.setSearch(QString::fromUtf8(text));
            fresh.reset(list);
            QCOMPARE(shownIds(model), shownIds(fresh));
        }
        QCOMPARE(resets.count(), 0);
        // Guards the check before it: without any removal, the absence of resets could also mean
        // that the model had sent no signals at all.
        QVERIFY(removals.count() > 0);
    }

    // ---- records ----

    void manualParticipant_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<Json>("expected");
        // The members every manual participant has. The digits in the id are the milliseconds of
        // registrationDate, so both are derived from the one moment passed in.
        const Json common = Json::parse(
            "{\"id\": \"manual-1781512496789\", \"title\": \"\", \"email\": \"\", "
            "\"registrationDate\": \"2026-06-15T08:34:56.789Z\", \"isOrganizer\": false, \"tickets\": []}");
        Json full = common;
        full.update(Json::parse("{\"firstName\": \"Alex\", \"lastName\": \"Morgan\", \"position\": \"CTO\", "
                                "\"company\": {\"id\": 0, \"name\": \"Quellwerk Labs\"}}"));
        QTest::newRow("everything, trimmed")
            << QStringList {" Alex ", "Morgan\t", "  CTO", "Quellwerk Labs  "} << full;
        // The names and the position are present even when empty, while a blank organisation
        // leaves out the company member altogether. An organisation of three blanks is trimmed to
        // nothing and counts as not given.
        Json lastOnly = common;
        lastOnly.update(Json::parse("{\"firstName\": \"\", \"lastName\": \"Morgan\", \"position\": \"\"}"));
        QTest::newRow("only a last name, blank organisation: no company")
            << QStringList {"", "Morgan", "", "   "} << lastOnly;
    }
    void manualParticipant()
    {
        QFETCH(QStringList, typed);
        QFETCH(Json, expected);
        // The moment is passed in rather than read from the clock, which makes the id and the
        // registration date predictable. It is given in UTC, as the expected date is.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1781512496789, Qt::UTC);
        const Json made
            = ManualBadgeViewModel::participantOf(typed[0], typed[1], typed[2], typed[3], now);
        // A missing member is read as null, so it fails against the expected value instead of
        // throwing. The size check after the loop covers the other direction: a member that is
        // made but not expected.
        for (const auto& [key, value] : expected.items())
            COMPARE_JSON(made.value(key, Json()), value);
        QCOMPARE(made.size(), expected.size());
        QVERIFY(!made.contains("company") || expected.contains("company"));

        // The QR code links to the profile formed with the manual id.
        badge::BadgeInput input;
        // The manual id must end the profile link unchanged, since it is the only thing in the
        // link that tells one manual badge from another.
        input.participant = made;
        input.platformUrl = QStringLiteral("https://demo.example");
        QVERIFY2(badge::buildProfileUrl(input).endsWith(QLatin1String("/manual-1781512496789")),
            qPrintable(badge::buildProfileUrl(input)));
    }

    void colourAndLogo_data()
    {
        QTest::addColumn<Json>("event");
        QTest::addColumn<Json>("theme");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("logo");
        const Json theme = Json::parse(
            "{\"general\": {\"mainColor\": \"#0f766e\"}, \"logos\": {\"logo\": \"theme.png\"}}");
        // The colour and the logo are each looked up in the event first, then in the theme; only
        // the colour has a default after that. The two sit under different members in each record:
        // colors.mainColor and logo in the event, general.mainColor and logos.logo in the theme.
        QTest::newRow("the event's own, whatever the theme")
            << Json::parse("{\"colors\": {\"mainColor\": \"#7c3aed\"}, \"logo\": \"event.png\"}") << theme
            << "#7c3aed"
            << "event.png";
        QTest::newRow("the theme's when the event has none") << Json {{"id", 1}} << theme << "#0f766e"
                                                             << "theme.png";
        QTest::newRow("empty event values count as none")
            << Json::parse("{\"colors\": {\"mainColor\": \"\"}, \"logo\": \"\"}") << theme << "#0f766e"
            << "theme.png";
        QTest::newRow("neither: the default colour, no logo") << Json {{"id", 1}} << Json() << "#3b82f6"
                                                              << "";
        // \"general\" is a text and \"logos\" an array here. Looking for a member inside them must
        // count as finding none rather than throw, and so the defaults apply.
        QTest::newRow("a theme of the wrong shape")
            << Json {{"id", 1}} << Json::parse("{\"general\": \"x\", \"logos\": [1]}") << "#3b82f6"
            << "";
    }
    void colourAndLogo()
    {
        // This local hides the class's event() helper within the function; the record comes from
        // the data row and is used as it stands.
        QFETCH(Json, event);
        QFETCH(Json, theme);
        QFETCH(QString, colour);
        QFETCH(QString, logo);
        QCOMPARE(PrintDesk::resolveMainColor(event, theme), colour);
        QCOMPARE(PrintDesk::resolveLogo(event, theme), logo);
    }

    // ---- loading ----

    void loadFromThePlatform()
    {
        auto screen = openScreen(event(1002));
        // A screen counts as loading from the time it has its facilities, before load() has been
        // called. A view can therefore show its busy state at once instead of flashing an empty
        // list.
        QVERIFY(screen->loading());
        await(screen->load());
        QVERIFY(!screen->loading());
        QCOMPARE(screen->count(), 9);
        QVERIFY(screen->message().isEmpty());
        QCOMPARE(toQt(stringMember(screen->participants()->all()[0], "firstName")), QStringLiteral("Jürgen"));
        QCOMPARE(screen->mainColor(), QStringLiteral("#0f766e")); // the theme's: the event has none
        // Both written to the cache.
        COMPARE_JSON(await(m_cache.loadParticipants(1002)), screen->participants()->all());
        // value_or() turns a theme that was not cached into null, so a missing theme fails the
        // comparison instead of being read from an empty optional.
        COMPARE_JSON(await(m_cache.loadTheme(QStringLiteral("4711"))).value_or(Json()), screen->theme());
        // Both requests were sent.
        QCOMPARE(m_sim.count("/events/1002/users/admin/"), 1);
        QCOMPARE(m_sim.count("/platforms/themes/active"), 1);
    }

    // Any failure of a load shows the cached participants of the event, even when the other
    // request brought a list, with a notice of what failed (an answer with an error or of the
    // wrong shape, or no answer: offline); nothing cached: an empty list.
    void loadFallsBackToTheCache_data()
    {
        QTest::addColumn<Json>("faultBody");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        const QString unreadable = QStringLiteral("The platform could not be read — showing saved data");
        const QString unreadableDe
            = QStringLiteral("Die Plattform konnte nicht gelesen werden – gespeicherte Daten werden angezeigt");
        // Only the theme fails in this row, and the participants request is left to succeed. The
        // cached list is expected all the same, which shows that the two answers are taken
        // together or not at all.
        QTest::newRow("theme request fails") << Json {{"path", "/platforms/themes/"}, {"status", 500}}
                                             << QStringLiteral("The platform could not be read (error 500) — showing saved data")
                                             << QStringLiteral("Die Plattform konnte nicht gelesen werden (Fehler 500) – "
                                                               "gespeicherte Daten werden angezeigt");
        QTest::newRow("participants request fails") << Json {{"path", "/events/990/"}, {"status", 503}}
                                                    << QStringLiteral("The platform could not be read (error 503) — showing saved data")
                                                    << QStringLiteral("Die Plattform konnte nicht gelesen werden (Fehler 503) – "
                                                                      "gespeicherte Daten werden angezeigt");
        QTest::newRow("unreadable participants") << Json {{"path", "/events/990/"}, {"nonJson", true}} << unreadable
                                                 << unreadableDe;
        // Without any answer the notice speaks of being offline. An answer with an error status
        // puts that number in the notice, and an answer that arrives but cannot be used gives the
        // notice without a number.
        QTest::newRow("connection dropped") << Json {{"path", "/events/990/"}, {"drop", true}}
                                            << QStringLiteral("Offline - showing cached data")
                                            << QStringLiteral("Offline – gespeicherte Daten werden angezeigt");
        QTest::newRow("participants not a list")
            << Json {{"path", "/events/990/"}, {"status", 200}, {"body", "{\"users\":[]}"}} << unreadable << unreadableDe;
        // One wrong entry spoils the list as a whole: the good participant with id 1 is not shown
        // alone, the cached list takes its place.
        QTest::newRow("a participant not an object")
            << Json {{"path", "/events/990/"}, {"status", 200}, {"body", "[{\"id\":1},null]"}} << unreadable << unreadableDe;
    }
    void loadFallsBackToTheCache()
    {
        QFETCH(Json, faultBody);
        QFETCH(QString, english);
        QFETCH(QString, german);
        const Json cached
            = Json::array({Json {{"id", 99001}, {"firstName", "Cached"}, {"lastName", "Only"}}});
        // Saved before the fault is set and under the same \"4711\" as the session. The cached
        // name and the cached colour differ from what the platform would send, so the checks can
        // tell which source was used.
        await(m_cache.saveParticipants(QStringLiteral("4711"), 990, cached));
        const Json cachedTheme = Json {{"general", Json {{"mainColor", "#123456"}}}};
        await(m_cache.saveTheme(QStringLiteral("4711"), cachedTheme));

        fault(faultBody);
        auto screen = openScreen(event(990));
        await(screen->load());
        COMPARE_JSON(screen->participants()->all(), cached);
        QCOMPARE(screen->mainColor(), QStringLiteral("#123456"));
        QCOMPARE(screen->message(), english);
        // The same screen gives the German text without loading again, so the notice is put into
        // words when it is asked for, not when the load fails. The language then goes back to
        // English for the texts compared later.
        m_fixture.state.store.setLanguage(QStringLiteral("de"));
        QCOMPARE(screen->message(), german);
        m_fixture.state.store.setLanguage(QStringLiteral("en"));
        QVERIFY(!screen->loading());

        // Nothing cached for this event: empty, with the notice.
        fault(faultBody.value("path", "") == "/events/990/"
                ? Json {{"path", "/events/5000/"}, {"status", 503}}
                : faultBody);
        auto other = openScreen(event(5000));
        await(other->load());
        QCOMPARE(other->count(), 0);
        // Only the beginning is compared because the number depends on the row: 500 when the theme
        // fails, 503 when the participants do.
        QVERIFY2(other->message().startsWith(QStringLiteral("The platform could not be read (error ")),
            qPrintable(other->message()));
    }

    // A screen closed while its load runs: the load still writes the cache and nothing breaks.
    void loadEndingAfterTheScreenClosed()
    {
        // The delay keeps the answer back long enough for the screen to be destroyed while the
        // request is still waiting.
        fault(Json {{"path", "/events/evt-herbst/"}, {"delayMs", 400}});
        auto screen = openScreen(event("evt-herbst"));
        screen->open();
        QVERIFY(screen->loading());
        screen.reset();
        // With the screen gone, the cache is the one place where the end of the load can be seen.
        // It is read again and again until the two participants are there or five seconds have
        // passed.
        QTRY_COMPARE_WITH_TIMEOUT(await(m_cache.loadParticipants("evt-herbst")).size(), size_t(2), 5000);
    }

    // ---- printing ----

    void printsReachThePrintService()
    {
        auto screen = openScreen(event(1002));
        await(screen->load());
        QVERIFY(screen->participants()->rowCount() >= 2);
        const qsizetype before = m_fixture.sim->jobs().size();

        // Nothing selected: the panel prints nothing.
        screen->printSelected();
        // Showing that nothing is printed takes some waiting: a job would only reach the print
        // service after the event loop has run.
        QTest::qWait(200);
        QCOMPARE(m_fixture.sim->jobs().size(), before);

        // A card's button prints its participant without selecting it; a second click on a card
        // whose badge is under way starts nothing, the card shows it as busy.
        screen->printRow(0);
        screen->printRow(1);
        screen->printRow(0);
        QVERIFY(!screen->hasSelection());
        QVERIFY(screen->participants()->index(0).data(ParticipantListModel::PrintingRole).toBool());
        QVERIFY(jobsArrive(before, 2));
        // A job reaches the print service before the desk has heard how it went. Only when the
        // desk is idle can the exact count be checked and the card no longer be busy.
        QTRY_VERIFY_WITH_TIMEOUT(m_desk->jobsUnderWay() == 0, 20000);
        QCOMPARE(m_fixture.sim->jobs().size(), before + 2);
        QVERIFY(!screen->participants()->index(0).data(ParticipantListModel::PrintingRole).toBool());
        // Round robin over both printers.
        QStringList printers;
        for (qsizetype i = before; i < before + 2; ++i)
            printers.append(m_fixture.sim->jobs()[i].printer);
        // Checks that both printers were used but not which came first, since the turn depends on
        // what was printed before.
        QVERIFY2(printers.contains(QStringLiteral("Desk 1")) && printers.contains(QStringLiteral("Desk 2")),
            qPrintable(printers.join(QLatin1Char(','))));

        // The panel prints the selected participant, and shows it busy meanwhile.
        screen->select(0);
        // Created after select(), so it counts only the print: one change when the panel becomes
        // busy and one when it is free again, which makes the two expected below.
        QSignalSpy busy(screen.get(), &ParticipantsViewModel::selectedPrintingChanged);
        screen->printSelected();
        QVERIFY(screen->selectedPrinting());
        QVERIFY(jobsArrive(before, 3));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->selectedPrinting(), 20000);
        QCOMPARE(busy.count(), 2);
        QVERIFY(m_fixture.sim->jobs().last().pdf.startsWith("%PDF"));
    }

    // A scan for someone whose badge is under way starts nothing and says so.
    void scanOfAParticipantUnderWay()
    {
        const Json eventId = 7040;
        const Json person = Json {{"id", 21}, {"firstName", "Ada"}, {"lastName", "Quell"}};
        auto screen = screenWith(eventId, Json::array({person}));
        ToastModel* toasts = m_shell->toasts();
        toasts->clear();
        // Not waited for: the badge must still be under way when the scan for the same person
        // comes in.
        screen->printRow(0);
        // The scan printer started for the event, as the screen starts it.
        EventRoster roster(EventRoster::Kind::Participants, m_cache, m_fixture.state.store, [] { return noList(); },
            eventId);
        m_scanPrinter->start(event(eventId), roster);
        // The roster is a local object. The guard is declared after it and therefore runs before
        // the roster is destroyed, also when a check returns early, so the scan printer is stopped
        // while the roster still exists.
        const auto stop = qScopeGuard([this] { m_scanPrinter->stop(); });
        m_scanPrinter->printScan(Json {{"id", 5}}, person);
        QTRY_COMPARE(toasts->rowCount(), 1);
        QCOMPARE(toasts->index(0).data(ToastModel::MessageRole).toString(),
            QStringLiteral("Badge for Ada Quell is already printing"));
        // Exactly one row, and in the check that follows it has no ticket. The scan would have
        // brought ticket 5, so the row is the click's and the scan left none.
        QVERIFY(printsSettled(eventId, 1));
        COMPARE_JSON(entries(eventId)[0].ticketId, Json());
    }

    // A print started from a screen that closes meanwhile still goes out and is recorded.
    void printOutlivesTheScreen()
    {
        const Json eventId = 7050;
        const Json list = Json::array({Json {{"id", 31}, {"firstName", "Ada"}}});
        auto screen = screenWith(eventId, list);
        // Created before the click so that no change of the job is missed. The screen cannot be
        // asked how the print ended, so the desk's signal has to tell.
        QSignalSpy jobs(m_desk.get(), &PrintDesk::jobChanged);
        screen->printRow(0);
        // Nothing runs between the click and this line, so the screen is destroyed while its print
        // has only just begun.
        screen.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.isEmpty() && jobs.last().at(0).value<PrintJob>().ended(), 20000);
        QCOMPARE(int(jobs.last().at(0).value<PrintJob>().state), int(PrintJobState::Printed));
        QCOMPARE(entries(eventId).size(), size_t(1));
        // Opened again, the screen shows the mark.
        screen = screenWith(eventId, list);
        QCOMPARE(screen->printedCount(), 1);
    }

    void manualBadgePrints()
    {
        auto screen = openScreen(event(1002));
        const qsizetype before = m_fixture.sim->jobs().size();
        QSignalSpy done(screen->manualBadge(), &ManualBadgeViewModel::printDone);
        // Neither name: nothing happens.
        screen->manualBadge()->print(QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("CTO"), {});
        QVERIFY(!screen->manualBadge()->printing());
        // One of the two names is enough. No list was loaded in this test either, as a manual
        // badge does not belong to anyone on it.
        screen->manualBadge()->print({}, QStringLiteral("Morgan"), {}, {});
        QVERIFY(screen->manualBadge()->printing());
        QVERIFY(done.wait(20000));
        QVERIFY(!screen->manualBadge()->printing());
        QCOMPARE(m_fixture.sim->jobs().size(), before + 1);
    }

    // ---- the print history ----

    // Every way a print starts writes one row when the badge went out, with what started it and
    // how it went; a print that failed writes nothing. The mark is there at once.
    void historyRows_data()
    {
        // origin says what starts the print and is also the text expected in the row; outcome says
        // which printer setting is made and so which way the badge takes.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("card, one printer") << "click"
                                           << "printer";
        QTest::newRow("panel, two printers in duplicate mode") << "panel"
                                                               << "duplicate";
        QTest::newRow("manual badge, viewer") << "manual"
                                              << "viewer";
        QTest::newRow("scan with its ticket") << "scan"
                                              << "printer";
    }
    void historyRows()
    {
        QFETCH(QString, origin);
        QFETCH(QString, outcome);
        static int round = 0;
        // Each data row gets its own event, 7101 for the first, 7102 for the next. The history is
        // kept from row to row, and with a shared event the expected count of one would fail from
        // the second row on.
        const Json eventId = 7100 + ++round;
        // The participant has a ticket in the record for every origin. A click or the panel must
        // still record no ticket; only a scan records the one it was started with.
        const Json person = Json::parse("{\"id\": 4242, \"firstName\": \"Ada\", \"lastName\": \"Quell\", "
                                        "\"tickets\": [{\"id\": 90001}]}");
        if (outcome == QLatin1String("printer"))
            m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1"})}});
        else if (outcome == QLatin1String("duplicate"))
            m_fixture.state.setPrinter(
                {{"printerNames", Json::array({"Desk 1", "Desk 2"})}, {"printerStrategy", "duplicate"}});
        else if (outcome == QLatin1String("viewer"))
            m_fixture.state.setPrinter({{"printerNames", Json::array()}});
        const auto restore = qScopeGuard([this] {
            // Names the strategy as well, because the duplicate row has changed it. With the
            // printers alone put back, later tests could go on printing each badge twice.
            m_fixture.state.setPrinter(
                {{"printerNames", Json::array({"Desk 1", "Desk 2"})}, {"printerStrategy", "round-robin"}});
        });

        auto screen = screenWith(eventId, Json::array({person}));
        QSignalSpy manualDone(screen->manualBadge(), &ManualBadgeViewModel::printDone);
        if (origin == QLatin1String("click")) {
            screen->printRow(0);
        } else if (origin == QLatin1String("panel")) {
            screen->select(0);
            screen->printSelected();
        } else if (origin == QLatin1String("manual")) {
            // A first name is enough. The wait for printDone lets the manual badge finish first,
            // as its row is not tied to a participant in the list.
            screen->manualBadge()->print(QStringLiteral("Robin"), {}, {}, {});
            QVERIFY(manualDone.wait(20000));
        } else {
            // Plays the part of the scan printer by asking the desk directly, with a personalised
            // name and ticket 90001, so no polling of the platform is involved. Started means that
            // the desk accepted the request; whether the badge came out is seen in the row.
            QCOMPARE(await(m_desk->request(
                         printRequestOf(m_sim.base(), event(eventId), Json(), person, PrintOrigin::Scan, QStringLiteral("Dr. Ada Quell"), 90001)))
                         .kind,
                PrintAnswer::Kind::Started);
        }

        QVERIFY(printsSettled(eventId, 1));
        const PrintHistoryEntry row = entries(eventId)[0];
        QCOMPARE(row.origin, origin);
        QCOMPARE(row.eventId, eventId);
        // The row holds the key formed from the platform's address and not the address as given,
        // so the expected value goes through the same function.
        QCOMPARE(row.platformUrl, platformKeyOf(m_sim.base()));
        if (origin == QLatin1String("manual")) {
            QVERIFY(row.participantId.is_string());
            // The rest of the id is formed from the time of printing and cannot be known here, so
            // only its beginning is checked.
            QVERIFY(row.participantId.get<std::string>().starts_with("manual-"));
        } else {
            COMPARE_JSON(row.participantId, Json(4242));
            // Holds for the scan too, although that request did not pass through this screen: the
            // screen follows the desk's prints for its event. A manual badge is left out because
            // its id is not in the list.
            QCOMPARE(screen->printedCount(), 1);
            QVERIFY(findSummary(screen->participants()->summaries(), 4242));
        }
        COMPARE_JSON(row.ticketId, origin == QLatin1String("scan") ? Json(90001) : Json());
        // An absent personalisation is read as an empty text here, which allows one comparison for
        // all origins.
        QCOMPARE(row.personalization.value_or(QString()),
            origin == QLatin1String("scan") ? QStringLiteral("Dr. Ada Quell") : QString());
        // With no printer chosen the badge is opened in the viewer: the row then has the method
        // \"dialog\", the outcome \"opened\" and the reason \"noPrinter\". A badge that goes to a
        // printer is recorded with \"qz\" and \"sent\".
        if (outcome == QLatin1String("viewer")) {
            QCOMPARE(row.method, std::string("dialog"));
            QCOMPARE(row.outcome, QStringLiteral("opened"));
            QCOMPARE(row.fallback, QStringLiteral("noPrinter"));
        } else {
            QCOMPARE(row.method, std::string("qz"));
            QCOMPARE(row.outcome, QStringLiteral("sent"));
            // Duplicate mode sends the badge to both printers but is one print: one row naming two
            // printers, not two rows. Otherwise the mark would show a count of two after a single
            // click.
            const std::vector<std::string> printers = outcome == QLatin1String("duplicate")
                ? std::vector<std::string> {"Desk 1", "Desk 2"}
                : std::vector<std::string> {"Desk 1"};
            QCOMPARE(row.printerNames, printers);
        }
    }

    // The reprint guard: a card or the panel asks first for a participant printed before at this
    // event, only with the guard on; a manual badge and a scan never ask. The question's answer
    // prints or not.
    void reprintGuard_data()
    {
        QTest::addColumn<bool>("guard");
        QTest::addColumn<bool>("printedBefore");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("asks");
        // All twelve combinations are formed. Only two of them ask: guard on and printed before,
        // from a card or from the panel.
        for (const bool guard : {false, true}) {
            for (const bool before : {false, true}) {
                for (const char* origin : {"click", "panel", "scan"}) {
                    const bool asks = guard && before && QLatin1String(origin) != QLatin1String("scan");
                    QTest::addRow("guard %s, %s, %s", guard ? "on" : "off",
                        before ? "printed before" : "never printed", origin)
                        << guard << before << QString::fromLatin1(origin) << asks;
                }
            }
        }
    }
    void reprintGuard()
    {
        QFETCH(bool, guard);
        QFETCH(bool, printedBefore);
        QFETCH(QString, origin);
        QFETCH(bool, asks);
        static int round = 0;
        const Json eventId = 7200 + ++round;
        const Json person = Json {{"id", "p-1"}, {"firstName", "Ada"}, {"lastName", "Quell"}};
        // Writes the earlier print straight into the history, without a printer. It names \"Desk
        // 2\" so that the question has a last printer to mention.
        if (printedBefore)
            QVERIFY(await(test::recordPrinted(
                m_history, PrintSubject {m_sim.base(), eventId, "p-1"}, PrintResult {"qz", {"Desk 2"}})));
        m_fixture.state.store.setAskBeforeReprint(guard);
        const auto restore = qScopeGuard([this] { m_fixture.state.store.setAskBeforeReprint(false); });
        // Opened after the earlier print was recorded, as the marks are read from the history at
        // this point.
        auto screen = screenWith(eventId, Json::array({person}));
        QCOMPARE(screen->printedCount(), printedBefore ? 1 : 0);
        const size_t rowsBefore = printedBefore ? 1 : 0;

        if (origin == QLatin1String("click")) {
            screen->printRow(0);
        } else if (origin == QLatin1String("panel")) {
            screen->select(0);
            screen->printSelected();
        } else {
            // The request goes straight to the desk. The guard belongs to the screen's own
            // buttons, and a scan must go through without anyone there to answer a question.
            await(m_desk->request(printRequestOf(m_sim.base(), event(eventId), Json(), person, PrintOrigin::Scan, std::nullopt, 1)));
        }
        QCOMPARE(screen->reprint()->asked(), asks);
        if (asks) {
            // "Print again?" with the last printer; cancelling prints nothing, confirming prints.
            QVERIFY2(screen->reprint()->message().contains(QLatin1String("Ada Quell"))
                    && screen->reprint()->message().contains(QLatin1String("Desk 2")),
                qPrintable(screen->reprint()->message()));
            screen->reprint()->cancel();
            QVERIFY(!screen->reprint()->asked());
            // Gives a print that was started in spite of the cancel time to leave a row behind.
            QTest::qWait(300);
            QCOMPARE(entries(eventId).size(), rowsBefore);
            // Cancelling only closes the question; it is not remembered, so the same button asks
            // again.
            origin == QLatin1String("click") ? screen->printRow(0) : screen->printSelected();
            QVERIFY(screen->reprint()->asked());
            screen->reprint()->confirm();
            QVERIFY(!screen->reprint()->asked());
        }
        QVERIFY(printsSettled(eventId, rowsBefore + 1));
        // The second print shows "×2" at once.
        QCOMPARE(screen->participants()->index(0).data(ParticipantListModel::PrintCountRole).toInt(),
            int(rowsBefore) + 1);
    }

    // A badge only opened in the PDF viewer has a mark of its own, stays "Not printed", and with
    // the guard on the question offers a label printer; in both languages.
    void openedAsPdfIsNotPrinted()
    {
        const Json eventId = 7060;
        // One participant will be opened in the viewer and the other is left alone, so the counts
        // can show that both are treated as not printed.
        const Json list = Json::array({Json {{"id", 41}, {"firstName", "Ada"}}, Json {{"id", 42}}});
        m_fixture.state.setPrinter({{"printerNames", Json::array()}});
        m_fixture.state.store.setAskBeforeReprint(true);
        const auto restore = qScopeGuard([this] {
            m_fixture.state.store.setAskBeforeReprint(false);
            m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1", "Desk 2"})}});
        });
        auto screen = screenWith(eventId, list);
        screen->printRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_desk->jobsUnderWay() == 0, 20000);
        QCOMPARE(entries(eventId).size(), size_t(1));
        QCOMPARE(entries(eventId)[0].outcome, QStringLiteral("opened"));
        // The row exists and yet nobody counts as printed: opening a PDF leaves no label. That is
        // why both participants stay under the \"not printed\" filter set next.
        QCOMPARE(screen->printedCount(), 0);
        QCOMPARE(screen->notPrintedCount(), 2);
        screen->setPrintFilter(1);
        QCOMPARE(screen->participants()->rowCount(), 2);

        const QModelIndex row = screen->participants()->index(0);
        QCOMPARE(row.data(ParticipantListModel::PrintStateRole).toInt(), int(PrintState::OpenedAsPdf));
        const QString at = row.data(ParticipantListModel::LastPrintedAtRole).toString();
        // The model holds the time as UTC text while the mark shows local time. The expected words
        // are built from that same value, so the test does not depend on the clock or the time
        // zone.
        const QTime local = QDateTime::fromString(at, Qt::ISODateWithMs).toLocalTime().time();
        const QString time = QLocale("en").toString(local, QLocale::ShortFormat);
        QCOMPARE(screen->marks()->printMark(int(PrintState::OpenedAsPdf), at, 0), QStringLiteral("Opened as PDF ") + time);
        QCOMPARE(PrintMarks::printMarkText(PrintState::OpenedAsPdf, at, 0, QStringLiteral("de")),
            QStringLiteral("Als PDF geöffnet ") + QLocale("de").toString(local, QLocale::ShortFormat));

        screen->printRow(0);
        // The guard asks although the participant counts as not printed. The question has
        // different words for this case, since what is offered is a first label and not a second
        // one.
        QVERIFY(screen->reprint()->asked());
        QCOMPARE(screen->reprint()->message(),
            QStringLiteral("Opened as PDF at ") + time + QStringLiteral(" — print on a label printer?"));
        QVERIFY(translate(QStringLiteral("printHistory.reprintMessageOpened"), QStringLiteral("de"),
            {{QStringLiteral("time"), time}})
                .contains(QLatin1String("Etikettendrucker")));
        screen->reprint()->cancel();
    }

    // The card's state line for each print state, through the desk and the stand-in print service:
    // its words (the preview panel's the same), its look, and whether the filter counts the
    // participant as printed. Only a state the filter counts shows the printed check. A failure
    // offers Retry, which prints once.
    void cardStateLine_data()
    {
        // Decides how the state is brought about: the printer setting, rows written beforehand,
        // and whether the viewer's program may run.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("words"); // a pattern
        QTest::addColumn<bool>("counted");
        QTest::newRow("printed") << "printer" << int(PrintState::Printed) << "^Printed .+ · Desk 1$" << true;
        QTest::newRow("printed twice")
            << "printer twice" << int(PrintState::Printed) << "^Printed .+ · Desk 1 ×2$" << true;
        QTest::newRow("printing") << "under way" << int(PrintState::Printing) << "^Printing…$" << false;
        QTest::newRow("failed, with Retry") << "failed" << int(PrintState::Failed) << "^Failed$" << false;
        QTest::newRow("opened as PDF") << "viewer" << int(PrintState::OpenedAsPdf) << "^Opened as PDF .+$" << false;
        // The row stands for a print whose result was not recorded. It counts as printed, so the
        // person is not listed among those who still need a badge.
        QTest::newRow("outcome unknown")
            << "unknown" << int(PrintState::Sending) << "^Sent — outcome unknown$" << true;
    }
    void cardStateLine()
    {
        QFETCH(QString, how);
        QFETCH(int, state);
        QFETCH(QString, words);
        QFETCH(bool, counted);
        static int round = 0;
        const Json eventId = 7500 + ++round;
        // The same event and the same id 51 as the participant shown below; rows written under
        // another subject would not appear on the card.
        const PrintSubject subject {m_sim.base(), eventId, 51};
        QFile opener(m_fixture.opener.program());
        const QFileDevice::Permissions runnable = opener.permissions();
        const auto restore = qScopeGuard([&] {
            opener.setPermissions(runnable);
            m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1", "Desk 2"})}});
        });
        m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1"})}});
        if (how == QLatin1String("printer twice"))
            QVERIFY(await(test::recordPrinted(m_history, subject, PrintResult {"qz", {"Desk 1"}})));
        if (how == QLatin1String("unknown")) {
            PrintRecord sending; // left "sending": the run ended on the way
            sending.subject = subject;
            sending.result = PrintResult {"qz", {"Desk 1"}};
            QVERIFY(await(m_history.rows().insert(sending)) > 0);
        }
        // Both cases start without a printer, which sends the badge to the viewer. They differ
        // only in whether the viewer can be started.
        if (how == QLatin1String("viewer") || how == QLatin1String("failed"))
            m_fixture.state.setPrinter({{"printerNames", Json::array()}});
        if (how == QLatin1String("failed")) {
            QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            // The failure is logged as critical and expected here. Qt Test also fails the test if
            // the message does not come, so this checks the log as well as keeping it quiet.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Print failed: ")));
        }
        // Built last, so that rows written above are already in the history when the marks are
        // read.
        auto screen = screenWith(
            eventId, Json::array({Json {{"id", 51}, {"firstName", "Ada"}, {"lastName", "Quell"}}}));
        const size_t rowsBefore = entries(eventId).size();
        ParticipantListModel* list = screen->participants();
        // Puts the line together from the model's roles as a card does. It reads the row anew at
        // each call, so it shows the state at that moment.
        const auto line = [&] {
            const QModelIndex row = list->index(0);
            return screen->marks()->printMark(row.data(ParticipantListModel::PrintStateRole).toInt(),
                row.data(ParticipantListModel::LastPrintedAtRole).toString(),
                row.data(ParticipantListModel::PrintCountRole).toInt(),
                row.data(ParticipantListModel::LastPrinterRole).toString());
        };
        if (how != QLatin1String("unknown"))
            screen->printRow(0);
        // A print under way is left alone, as waiting would turn \"Printing…\" into \"Printed\". A
        // failed print adds a row too: rows are written at hand-over and get their outcome later.
        if (how != QLatin1String("under way") && how != QLatin1String("unknown"))
            QVERIFY(printsSettled(eventId, rowsBefore + 1));

        QCOMPARE(list->index(0).data(ParticipantListModel::PrintStateRole).toInt(), state);
        QVERIFY2(QRegularExpression(words).match(line()).hasMatch(), qPrintable(line()));
        const QVariantMap look = screen->marks()->look(state);
        QCOMPARE(look.value(QStringLiteral("retry")).toBool(), state == int(PrintState::Failed));
        // The marks and the counts agree.
        QCOMPARE(screen->printedCount(), counted ? 1 : 0);
        // One direction only: a card with the printed check must be counted as printed. A counted
        // state may look different, as \"outcome unknown\" does.
        QVERIFY(look.value(QStringLiteral("icon")).toString() != QLatin1String("circle-check") || counted);
        screen->setPrintFilter(2);
        QCOMPARE(list->rowCount(), counted ? 1 : 0);
        // Back to everyone, so that the participant is in the rows again for the checks on the
        // panel.
        screen->setPrintFilter(0);
        screen->select(0);
        QCOMPARE(screen->selectedPrintMark(), line());
        QCOMPARE(screen->selectedPrintState(), state);

        // Lets the badge finish before the screen is destroyed and the printer setting changes, so
        // it does not run on into the next row.
        if (how == QLatin1String("under way"))
            QVERIFY(printsSettled(eventId, rowsBefore + 1));
        if (how == QLatin1String("failed")) {
            // Retry: the card's print again, once.
            QVERIFY(opener.setPermissions(runnable));
            // Both causes of the failure are removed before the retry: the viewer may run again
            // and a printer is chosen, so the badge takes the way to the printer.
            m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1"})}});
            const qsizetype jobs = m_fixture.sim->jobs().size();
            screen->printRow(0);
            // The failed attempt keeps its row and the retry adds its own, hence two more than
            // before, while the print service receives just one job.
            QVERIFY(printsSettled(eventId, rowsBefore + 2));
            QCOMPARE(m_fixture.sim->jobs().size(), jobs + 1);
            QCOMPARE(list->index(0).data(ParticipantListModel::PrintStateRole).toInt(), int(PrintState::Printed));
            QCOMPARE(screen->printedCount(), 1);
        }
    }

    // The words of each state in both languages.
    void stateWords_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("printed, German") << int(PrintState::Printed) << "de" << "Gedruckt 14:32 · Desk 2 ×2";
        QTest::newRow("printing") << int(PrintState::Printing) << "en" << "Printing…";
        QTest::newRow("printing, German") << int(PrintState::Printing) << "de" << "Wird gedruckt …";
        QTest::newRow("failed") << int(PrintState::Failed) << "en" << "Failed";
        QTest::newRow("failed, German") << int(PrintState::Failed) << "de" << "Fehlgeschlagen";
        QTest::newRow("opened, German") << int(PrintState::OpenedAsPdf) << "de" << "Als PDF geöffnet 14:32";
        QTest::newRow("outcome unknown") << int(PrintState::Sending) << "en" << "Sent — outcome unknown";
        QTest::newRow("outcome unknown, German")
            << int(PrintState::Sending) << "de" << "Gesendet – Ergebnis unbekannt";
        QTest::newRow("none") << int(PrintState::None) << "en" << "";
    }
    void stateWords()
    {
        QFETCH(int, state);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // A local time that is passed on as UTC text, the form in which the history keeps it. The
        // mark turns it back into local time, so 14:32 comes out in any time zone.
        const QDateTime at(QDate(2026, 6, 15), QTime(14, 32));
        // Every state is given the count 2 and \"Desk 2\", so the expected words also show what is
        // left out: opened as PDF has its time but neither printer nor count, and printing or
        // failed has none of the three. The current moment is on the same day, so no date appears.
        QCOMPARE(PrintMarks::printMarkText(PrintState(state), at.toUTC().toString(Qt::ISODateWithMs), 2,
                     language, QDateTime(QDate(2026, 6, 15), QTime(16, 0)), QStringLiteral("Desk 2")),
            expected);
    }

    // The filter with the search: counts of the whole list, rows matching both.
    void printFilter_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("all") << 0 << "" << QStringList {"1", "2", "3", "4", "5", "6", "text-7", "8"};
        QTest::newRow("not printed") << 1 << "" << QStringList {"2", "4", "5", "6", "8"};
        QTest::newRow("printed") << 2 << "" << QStringList {"1", "3", "text-7"};
        // \"er\" occurs in \"Müller\" and in \"Øster\", but in neither name nor any other text of
        // id 3. That printed participant therefore passes the filter and still drops out through
        // the search.
        QTest::newRow("printed, searched") << 2 << "er" << QStringList {"1", "text-7"};
        QTest::newRow("not printed, searched") << 1 << "er" << QStringList {"2"};
    }
    void printFilter()
    {
        QFETCH(int, filter);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        ParticipantsViewModel screen;
        QAbstractItemModelTester tester(screen.participants());
        screen.participants()->reset(searchList());
        PrintSummaries summaries;
        summaries[historyKeyOf(1)]
            = PrintSummary {2, QStringLiteral("2026-06-15T08:00:00.000Z"), "qz", {"A"}};
        // The method alone does not decide. This summary is from the viewer's method and has no
        // printer, yet with a count of 1 and no state of its own it is taken as printed.
        summaries[historyKeyOf(3)]
            = PrintSummary {1, QStringLiteral("2026-06-15T09:00:00.000Z"), "dialog", {}};
        summaries[historyKeyOf("text-7")]
            = PrintSummary {1, QStringLiteral("2026-06-15T10:00:00.000Z"), "qz", {"B"}};
        // The key keeps the type of the id: the number 1 and the text \"1\" are two people. If
        // they shared a key, the count of participant 1 would become 5.
        summaries[historyKeyOf("1")]
            = PrintSummary {5, {}, "qz", {"C"}}; // the text "1" is nobody here
        screen.participants()->setSummaries(summaries);
        // Rows leave and come; the list is never reset under the view.
        QSignalSpy resets(screen.participants(), &QAbstractItemModel::modelAboutToBeReset);
        screen.setSearch(search);
        screen.setPrintFilter(filter);
        QCOMPARE(shownIds(*screen.participants()), ids);
        // The three counts are about the whole list and stay the same for every row of the data,
        // however few rows the filter and the search leave.
        QCOMPARE(screen.count(), 8);
        QCOMPARE(screen.printedCount(), 3);
        QCOMPARE(screen.notPrintedCount(), 5);
        const QStringList printed {"1", "3", "text-7"};
        for (int row = 0; row < screen.participants()->rowCount(); ++row) {
            const QModelIndex index = screen.participants()->index(row);
            QCOMPARE(index.data(ParticipantListModel::PrintCountRole).toInt() > 0,
                printed.contains(index.data(ParticipantListModel::ParticipantIdRole).toString()));
        }

        // A print of someone the filter hides now leaves the rows; of one it shows, changes in place.
        screen.participants()->notePrint(
            2, PrintSummary {1, QStringLiteral("2026-06-15T11:00:00.000Z"), "qz", {"A"}});
        // The 2 in the call is the participant's id, not an index. One more person counts as
        // printed, and under the \"not printed\" filter that row has to leave at once.
        QCOMPARE(screen.printedCount(), 4);
        QCOMPARE(shownIds(*screen.participants()).contains(QStringLiteral("2")), filter != 1);
        QCOMPARE(resets.count(), 0);
    }

    void printedMark_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("expected");
        const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(16, 0));
        const QDateTime today = QDateTime(QDate(2026, 6, 15), QTime(14, 32));
        const QDateTime earlier = QDateTime(QDate(2026, 6, 3), QTime(9, 5));
        // The English time is formed with the same locale call as in the mark, because its exact
        // characters can vary with the locale data. The German texts are written out in full.
        QTest::newRow("today, once") << "en" << 1 << today
                                     << "Printed "
                + QLocale("en").toString(today.time(), QLocale::ShortFormat);
        QTest::newRow("today, three times, German") << "de" << 3 << today << "Gedruckt 14:32 ×3";
        // A print from another day gets its date in front of the time; without it, 09:05 would be
        // taken for this morning.
        QTest::newRow("another day") << "de" << 2 << earlier << "Gedruckt 03.06.26 09:05 ×2";
        QTest::newRow("never") << "en" << 0 << today << "";
        Q_UNUSED(now);
    }
    void printedMark()
    {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(QDateTime, at);
        QFETCH(QString, expected);
        const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(16, 0));
        // The current moment is handed in, so whether a print counts as today's does not depend on
        // the day the test runs.
        QCOMPARE(PrintMarks::printedMarkText(
                     at.toUTC().toString(Qt::ISODateWithMs), count, language, now),
            expected);
        // Without a time: the plain mark.
        if (count == 1)
            QCOMPARE(PrintMarks::printedMarkText({}, 1, language, now),
                translate(QStringLiteral("printHistory.printed"), language));
    }

    // The marks come back after a restart: the cache file opened anew.
    void marksSurviveARestart()
    {
        const Json eventId = 7300;
        const Json list = Json::array({Json {{"id", 1}}, Json {{"id", 2}}});
        {
            auto screen = screenWith(eventId, list);
            screen->printRow(1);
            QTRY_COMPARE_WITH_TIMEOUT(screen->printedCount(), 1, 20000);
            // Waits until the outcome is in the database. The mark appears earlier than that, and
            // a file read too soon would still have the print as being sent.
            QVERIFY(printsSettled(eventId, 1));
        }
        // A second set of objects on the same folder, with nothing in memory from the first. What
        // the new screen shows must have been read from the file.
        DatabaseService database {m_fixture.state.dir.path()};
        CacheDatabase cache {database};
        PrintHistory history {cache};
        PrintDesk desk(m_fixture.state.store, *m_dispatcher, &history);
        ParticipantsViewModel screen;
        screen.setEvent(event(eventId));
        // Replaces the desk and the history together; the remaining facilities are the fixture's.
        // The screen is declared after both and so is destroyed before them.
        screen.use(uses(&desk, &history));
        screen.participants()->reset(list);
        await(screen.loadPrints());
        QCOMPARE(screen.printedCount(), 1);
        QCOMPARE(screen.participants()->index(1).data(ParticipantListModel::PrintCountRole).toInt(), 1);
        QVERIFY(!screen.participants()
                     ->index(1)
                     .data(ParticipantListModel::LastPrintedAtRole)
                     .toString()
                     .isEmpty());
        QCOMPARE(screen.participants()->index(0).data(ParticipantListModel::PrintCountRole).toInt(), 0);
    }

    // The history unreadable: a warning, no marks, and the list and printing go on.
    void unreadableHistoryLeavesNoMarks()
    {
        // The database's folder is a file: nothing opens.
        QFile blocker(m_fixture.state.dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DatabaseService database {blocker.fileName()};
        CacheDatabase cache {database};
        PrintHistory history {cache};
        // Makes sure that reading really throws. Without this check, a history that is merely
        // empty would pass the rest of the test just as well.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(history.rows().loadSummaries(m_sim.base(), 1)));
        PrintDesk desk(m_fixture.state.store, *m_dispatcher, &history);
        ParticipantsViewModel screen;
        screen.setEvent(event(1));
        screen.use(uses(&desk, &history));
        screen.participants()->reset(Json::array({Json {{"id", 1}}}));
        // The same failure reaches the screen here and must end inside loadPrints(): an exception
        // passed on would end the test.
        await(screen.loadPrints());
        QCOMPARE(screen.printedCount(), 0);
        QCOMPARE(screen.count(), 1);
    }

    // The menu's export: the event's rows as CSV in the Downloads folder with the names of the
    // list, and a toast that says where; without a Downloads folder a toast says it failed.
    void exportSavesTheHistoryAndSaysWhere()
    {
        QTemporaryDir home;
        const QByteArray realHome = qgetenv("HOME");
        // Points the home folder to an empty temporary one, so the first export finds no Downloads
        // folder and the second leaves nothing behind in the real one. The guard puts the old
        // value back.
        qputenv("HOME", home.path().toLocal8Bit());
        const auto restore = qScopeGuard([&] { qputenv("HOME", realHome); });
        const Json eventId = 7400;
        // The last name holds a comma and quotation marks, the characters that would break a CSV
        // line if they were written as they are.
        const Json list = Json::array({Json {{"id", 5}, {"firstName", "Ada"}, {"lastName", "Quell, \"Q\""}}});
        QVERIFY(await(test::recordPrinted(
            m_history, PrintSubject {m_sim.base(), eventId, 5}, PrintResult {"qz", {"Desk 1"}})));
        auto screen = screenWith(eventId, list);
        ToastModel* toasts = m_shell->toasts();
        const auto lastToast = [&] {
            return toasts->rowCount()
                ? toasts->index(toasts->rowCount() - 1).data(ToastModel::MessageRole).toString()
                : QString();
        };

        toasts->clear();
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to save print history: ")));
        screen->historyExport()->run();
        // Waits for both signs of the end, the flag and the toast, since one may come shortly
        // before the other. The toasts were cleared before, so a count of one also means that
        // there is a single message.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->historyExport()->exporting() && toasts->rowCount() == 1, 10000);
        QCOMPARE(lastToast(), QStringLiteral("The print history could not be saved."));

        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        toasts->clear();
        screen->historyExport()->run();
        QVERIFY(screen->historyExport()->exporting());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->historyExport()->exporting() && toasts->rowCount() == 1, 10000);
        const QString path = home.filePath(QStringLiteral("Downloads/print-history-7400.csv"));
        QCOMPARE(lastToast(), QStringLiteral("Print history saved to ") + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A field with a comma or quotes is put in quotes, and each quote inside it is doubled.
        // The name comes from the screen's list, as the history row was recorded with the id only.
        QVERIFY(file.readAll().contains("\"Ada Quell, \"\"Q\"\"\""));
    }

    // The scans panel while Auto-Print runs: a scan, a ticket of nobody and a failed print, newest
    // first, each with its state as the cards have it; the failure's Retry prints once. The run's
    // "printed on scan since" stays for a screen opened again while Auto-Print is on, and starts
    // afresh when it is switched on again.
    void scanFeedListsTheScans()
    {
        QFile opener(m_fixture.opener.program());
        const QFileDevice::Permissions runnable = opener.permissions();
        const auto restore = qScopeGuard([&] {
            m_fixture.state.store.setScanToPrint(false);
            opener.setPermissions(runnable);
            m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1", "Desk 2"})}});
        });
        m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1"})}});
        m_fixture.state.store.setScanToPrint(true);
        // Shorter intervals between the questions to the platform keep the waits for each scan
        // below short.
        m_scanPrinter->setPollInterval(300);
        auto screen = openScreen(event(1001));
        screen->open();
        // Scans are sent only once the printer has its baseline, the state against which later
        // scans are recognised as new.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading() && m_scanPrinter->hasBaseline(), 20000);
        ScanFeed* feed = screen->scanFeed();
        // Held by pointer so that it can be let go before the screen that owns the feed is
        // destroyed further down.
        auto tester = std::make_unique<QAbstractItemModelTester>(feed);
        QVERIFY(!feed->since().isEmpty());
        QCOMPARE(feed->printed(), 0);
        QCOMPARE(feed->count(), 0);
        const auto scan = [&](int ticketId, bool walkIn = false) {
            m_sim.control(QStringLiteral("scan"), {{"eventId", 1001}, {"ticketId", ticketId}, {"walkIn", walkIn}});
        };
        // Row 0 is the newest scan, so the same row number stands for a different person after
        // each scan.
        const auto at = [&](int row, ScanFeed::Role role) { return feed->index(row).data(role); };

        scan(71002);
        QTRY_COMPARE_WITH_TIMEOUT(feed->count(), 1, 20000);
        QCOMPARE(at(0, ScanFeed::NameRole).toString(), QStringLiteral("Priya Raman"));
        // The line is there before its badge is printed, so the state is waited for separately
        // from the row.
        QTRY_COMPARE_WITH_TIMEOUT(at(0, ScanFeed::PrintStateRole).toInt(), int(PrintState::Printed), 20000);
        QCOMPARE(at(0, ScanFeed::PrinterRole).toString(), QStringLiteral("Desk 1"));
        QCOMPARE(feed->printed(), 1);

        scan(5003, true);
        QTRY_COMPARE_WITH_TIMEOUT(feed->count(), 2, 20000);
        // The ticket belongs to nobody on the list. The line then has only the ticket number to
        // show, and with no badge to print it has no print state.
        QVERIFY(!at(0, ScanFeed::MatchedRole).toBool());
        QCOMPARE(at(0, ScanFeed::TicketRole).toString(), QStringLiteral("5003"));
        QCOMPARE(at(0, ScanFeed::PrintStateRole).toInt(), int(PrintState::None));

        // Nothing can go out: no printer, and the viewer does not start.
        m_fixture.state.setPrinter({{"printerNames", Json::array()}});
        QVERIFY(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Print failed: ")));
        scan(71003);
        QTRY_COMPARE_WITH_TIMEOUT(feed->count(), 3, 20000);
        // The message announced above is logged when the print fails, so the wait also gives it
        // time to arrive before the test goes on.
        QTRY_COMPARE_WITH_TIMEOUT(at(0, ScanFeed::PrintStateRole).toInt(), int(PrintState::Failed), 20000);
        QCOMPARE(at(0, ScanFeed::NameRole).toString(), QStringLiteral("Sofia Marchetti"));
        QCOMPARE(at(1, ScanFeed::TicketRole).toString(), QStringLiteral("5003"));
        QCOMPARE(at(2, ScanFeed::NameRole).toString(), QStringLiteral("Priya Raman"));
        // Three scans, one badge: the ticket without a participant and the failed print do not
        // raise the number.
        QCOMPARE(feed->printed(), 1);

        // Retry: once, through the desk.
        QVERIFY(opener.setPermissions(runnable));
        m_fixture.state.setPrinter({{"printerNames", Json::array({"Desk 1"})}});
        const qsizetype jobs = m_fixture.sim->jobs().size();
        // Prints from the line itself, and the result appears in that same line. The count of jobs
        // afterwards shows that the retry went out once.
        screen->printScanRow(0);
        QTRY_COMPARE_WITH_TIMEOUT(at(0, ScanFeed::PrintStateRole).toInt(), int(PrintState::Printed), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_desk->jobsUnderWay() == 0, 20000);
        QCOMPARE(m_fixture.sim->jobs().size(), jobs + 1);
        QCOMPARE(feed->printed(), 1); // a retry is no scan

        // The screen opened again while Auto-Print stays on: the same run.
        const QString since = feed->since();
        // The tester goes first, as it watches a model that belongs to the screen destroyed on the
        // following line.
        tester.reset();
        screen.reset();
        screen = openScreen(event(1001));
        screen->open();
        // Asked right after opening and before the list has loaded. The start of the run and its
        // number are thus not kept by the screen, or they would have gone with the old one.
        QCOMPARE(screen->scanFeed()->since(), since);
        QCOMPARE(screen->scanFeed()->printed(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading() && m_scanPrinter->hasBaseline(), 20000);
        scan(71004);
        // The new screen starts with no lines and gets only the scan made since, while the number
        // goes on from 1 to 2: the run continues, the list of lines does not.
        QTRY_COMPARE_WITH_TIMEOUT(screen->scanFeed()->count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->scanFeed()->printed(), 2, 20000);
        // Switched off and on: a new run.
        m_fixture.state.store.setScanToPrint(false);
        // Switching off ends the run at once, without waiting for the next poll; an empty text
        // stands for no run.
        QVERIFY(screen->scanFeed()->since().isEmpty());
        m_fixture.state.store.setScanToPrint(true);
        QVERIFY(!screen->scanFeed()->since().isEmpty());
        QCOMPARE(screen->scanFeed()->printed(), 0);
        QCOMPARE(screen->scanFeed()->count(), 0);
    }

    // The scan printer is the one handed in; a screen not yet given its facilities has none.
    void scanPrinterIsWired()
    {
        auto screen = openScreen(event(1002));
        QCOMPARE(screen->scanPrinter(), m_scanPrinter.get());
        ParticipantsViewModel without;
        // Before use() the getter gives null, so whoever asks for it early has to allow for that.
        QVERIFY(!without.scanPrinter());
    }
};

// Supplies main() with an application object and runs the class's private slots as tests. The
// class is declared in a source file, so the code generated for its Q_OBJECT has to be included
// after it.
QTEST_MAIN(TstParticipants)
#include "tst_participants.moc"
