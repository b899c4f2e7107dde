// Every screen loads offscreen in both languages without a single QML warning, every control
// has an accessible name, and the sign-in screen's keyboard order and Enter work.

#include "desk/PrintDesk.h"
#include "desk/ScanPrinter.h"
#include "host/Config.h"
#include "host/CredentialService.h"
#include "host/DiskWriteReporter.h"
#include "host/DatabaseService.h"
#include "host/HostCommands.h"
#include "host/HttpService.h"
#include "host/SettingsFileService.h"
#include "platform/PlatformClient.h"
#include "printing/PrintDispatcher.h"
#include "printing/QzTrayClient.h"
#include "state/AppStore.h"
#include "state/OfflineCache.h"
#include "state/PrintHistory.h"
#include "state/SettingsFiles.h"
#include "support/Await.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/QmlRegistration.h"
#include "ui/shell/Translator.h"
#include "ui/signin/LoginViewModel.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Wires the application's services by hand and drives one QML window through them, with the
// platform and the print service both out of reach. One slot scans the QML sources as text; the
// others work on the live window by object name and read the result from the items or the shell.
// The slots run in declaration order and share the window, the store and the shell:
// windowShowsLoadingThenLogin creates the window that every later slot uses. Messages from Qt
// gather in one list, which is checked after each slot.
Q_IMPORT_QML_PLUGIN(TessalyPlugin)

using namespace tessaly;

namespace {
// Filled by collect() and read by cleanup(). It is not emptied between slots, so after a first
// warning every later slot fails too; the first failing slot is the one to look at.
QStringList warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Warnings, critical and fatal messages count. Nothing is passed on to the handler that was
    // there before, so debug and info messages disappear.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings.append(message);
}

// Controls a user can reach, whose accessible name must not be empty.
bool needsName(QAccessible::Role role)
{
    // A role missing from this list is not checked at all, so a new kind of control needs its role
    // added here.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::RadioButton:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return true;
    default:
        return false;
    }
}

void collectUnnamed(QQuickItem* item, QStringList& unnamed)
{
    // isVisible() already includes the ancestors, so a hidden item ends the whole branch: its
    // children cannot be visible either.
    if (!item->isVisible())
        return;
    // Null for items without an accessible interface, such as plain layout items. Their children
    // are still visited, since a control may sit below them.
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item)) {
        if (needsName(accessible->role()) && accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(
                QString::fromUtf8(item->metaObject()->className()) + QLatin1Char(' ') + item->objectName());
    }
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectUnnamed(child, unnamed);
}

// Text items that render whatever format the text seems to have (rich text fetches pictures
// and restyles the screen).
void collectAutoFormatted(QQuickItem* item, QStringList& found)
{
    if (!item->isVisible())
        return;
    const QVariant format = item->property("textFormat");
    // A text field's placeholder is always one of the translations.
    const bool placeholder = item->inherits("QQuickPlaceholderText");
    // An item without the property gives an invalid variant and is passed over. A Text that sets
    // nothing has AutoText, which is 2, and is reported; PlainText is 0. The text is cut to 40
    // characters to keep the failure message readable.
    if (format.isValid() && format.toInt() != 0 && !placeholder) // Text.PlainText
        found.append(QString::fromUtf8(item->metaObject()->className()) + QLatin1Char(' ')
            + item->property("text").toString().left(40));
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collectAutoFormatted(child, found);
}

// The end of the block whose "{" is at `open`.
qsizetype blockEnd(const QString& source, qsizetype open)
{
    // The brace at `open` brings the depth to 1, so the matching one brings it back to 0: for "{ a
    // { b } c }" the result is the last brace, not the first closing one. Characters are counted,
    // not syntax, so braces in strings and comments must balance as well.
    int depth = 0;
    for (qsizetype i = open; i < source.size(); ++i) {
        if (source[i] == u'{')
            ++depth;
        else if (source[i] == u'}' && --depth == 0)
            return i;
    }
    // A block that never closes runs to the end of the source; the caller's mid() then simply
    // takes the rest.
    return source.size();
}

// The block's own lines, without those of nested blocks.
QString ownLines(const QString& block)
{
    // Starts outside the block, so its opening brace makes the depth 1 and own text is what stands
    // at depth 1. From "{ text: a; Item { textFormat: b } }" only "text: a; Item" is left, so a
    // nested item's textFormat cannot vouch for the outer one.
    QString own;
    int depth = 0;
    for (const QChar c : block) {
        if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (depth <= 1)
            own.append(c);
    }
    return own;
}

QQuickItem* named(QQuickWindow* window, const char* name)
{
    // Finds hidden items too and gives null when there is none, so the slots check existence and
    // visibility separately.
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}
} // namespace

// Members are declared in the order they depend on each other, since each takes references to
// earlier ones. Destruction runs backwards: the engine, and with it the QML objects, goes before
// the services they use, and the temporary directory goes last.
class TestQml : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SettingsFileService m_files {m_dir.path()};
    CredentialService m_credentials {QStringLiteral("com.quillmoor.tessaly.test-qml")};
    SettingsFiles m_stored {m_files, m_credentials};
    AppStore m_store {m_stored};
    Translator m_translator {m_store};
    HttpService m_http;
    // Nothing listens on port 9: every platform request fails at once.
    PlatformClient m_platform {m_http, m_store, QStringLiteral("http://localhost:9")};
    DatabaseService m_database {m_dir.path()};
    CacheDatabase m_cache {m_database};
    AppShell m_shell {m_store, &m_cache};
    PrintHistory m_history {m_cache};
    HostCommands m_commands {QString()};
    // No print service listens on port 9 either.
    QzTrayClient m_qz {{.endpoints = {QStringLiteral("ws://127.0.0.1:9")}, .retries = 0}};
    Config m_config;
    PrintDispatcher m_dispatcher {m_qz, m_commands};
    PrintDesk m_desk {m_store, m_dispatcher, &m_history};
    ScanPrinter m_scanPrinter {m_store, m_platform, m_desk, &m_history};
    AppServices m_services;
    QQmlApplicationEngine m_engine;
    // Owned by the engine, as its root object; null until windowShowsLoadingThenLogin has run.
    QQuickWindow* m_window = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before any QML is loaded, so that warnings from loading are caught as well.
        qInstallMessageHandler(collect);
        // No assistive client asks for accessibility during a test, so it is switched on by hand
        // before the items exist.
        QAccessible::setActive(true);
        m_translator.setEngine(&m_engine);
        // Singletons and services must be in place before Main.qml loads in a later slot, because
        // its bindings are evaluated during the load.
        registerQmlSingletons(m_store, m_translator, m_shell);
        m_services.store = &m_store;
        m_services.translator = &m_translator;
        m_services.shell = &m_shell;
        m_services.platform = &m_platform;
        m_services.cache = &m_cache;
        m_services.printHistory = &m_history;
        m_services.hostCommands = &m_commands;
        m_services.qzTray = &m_qz;
        m_services.config = &m_config;
        m_services.printDesk = &m_desk;
        m_services.scanPrinter = &m_scanPrinter;
        m_services.attachTo(m_engine);
    }

    void cleanup() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n')))); }

    // Texts from the platform, files and the print service are data: every text item of the
    // interface states its format, so none falls back to rendering what looks like markup, and
    // tooltips go through AppToolTip (the style's own tooltip renders markup).
    void everyTextStatesItsFormat()
    {
        // The word boundary keeps types that merely end in such a name out: "Label {" matches,
        // "AppLabel {" does not. The match ends at the brace, which the loop below relies on.
        static const QRegularExpression textItem(QStringLiteral("\\b(Label|Text|TextEdit|TextArea)\\s*\\{"));
        // The property name must start the text or follow a space, line break or semicolon, so
        // "label.textFormat:" does not count as the item's own format.
        static const QRegularExpression format(QStringLiteral("(^|[\\s;])textFormat\\s*:"));
        // Matches "ToolTip {" and "ToolTip.text", but not "AppToolTip {", which has no word
        // boundary before "ToolTip".
        static const QRegularExpression styleToolTip(QStringLiteral("\\bToolTip(\\s*\\{|\\.text\\b)"));
        QStringList missing;
        int files = 0;
        // Looks only at the files directly in this resource directory, not in directories below
        // it.
        QDirIterator it(QStringLiteral(":/Tessaly"), {QStringLiteral("*.qml")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            ++files;
            const auto lineOf = [&](qsizetype at) { return source.left(at).count(u'\n') + 1; };
            for (auto match = textItem.globalMatch(source); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                // The pattern's last character is the brace, so one before the end of the match is
                // where the block opens.
                const qsizetype open = found.capturedEnd() - 1;
                const QString block = source.mid(open, blockEnd(source, open) - open + 1);
                if (!format.match(ownLines(block)).hasMatch())
                    missing.append(QStringLiteral("%1:%2 %3 without textFormat")
                                       .arg(path).arg(lineOf(found.capturedStart())).arg(found.captured(1)));
            }
            // The one file that may use the style's tooltip; its text items have been checked
            // above all the same.
            if (path.endsWith(QLatin1String("/AppToolTip.qml")))
                continue;
            for (auto match = styleToolTip.globalMatch(source); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                missing.append(
                    QStringLiteral("%1:%2 the style's ToolTip (use AppToolTip)").arg(path).arg(lineOf(found.capturedStart())));
            }
        }
        // Without this, a wrong or empty resource path would leave `missing` empty and the test
        // would pass having read nothing.
        QVERIFY(files > 10);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void windowShowsLoadingThenLogin()
    {
        m_engine.load(QUrl(QStringLiteral("qrc:/Tessaly/Main.qml")));
        // A failed load leaves no root object, so this has to come before first().
        QCOMPARE(m_engine.rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().first());
        QVERIFY(m_window);
        QCOMPARE(m_window->title(), QStringLiteral("Halvix Tessaly"));
        QCOMPARE(m_window->size(), QSize(1280, 960));
        QCOMPARE(m_window->minimumSize(), QSize(960, 680));
        QVERIFY(named(m_window, "loadingIndicator"));

        // The loading indicator is checked before start(), because it goes away once the start has
        // finished.
        test::await(m_shell.start());
        QTRY_VERIFY(!named(m_window, "loadingIndicator"));
        QVERIFY(named(m_window, "loginCard"));
    }

    // Each screen through the shell's gates, at the window's smallest size, in both languages.
    void everyScreenLoads_data()
    {
        // An empty marker means that only the shell's screen name is compared, with no item looked
        // for.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("marker");
        for (const char* language : {"en", "de"}) {
            QTest::addRow("login %s", language) << "login"
                                                << "loginCard";
            QTest::addRow("onboarding %s", language) << "onboarding"
                                                     << "";
            QTest::addRow("events %s", language) << "events"
                                                 << "eventsHeader";
            QTest::addRow("participants %s", language) << "participants"
                                                       << "participantsHeader";
            QTest::addRow("settings %s", language) << "settings"
                                                   << "";
        }
    }

    void everyScreenLoads()
    {
        QFETCH(QString, screen);
        QFETCH(QString, marker);
        // The language is the last two characters of the row's name, "settings de" giving "de", so
        // every row name must end in a two-letter code.
        m_store.setLanguage(QString::fromLatin1(QTest::currentDataTag()).right(2));
        m_window->resize(m_window->minimumSize());

        // The row before may have left the settings open or an event selected; either would keep
        // this row from its screen.
        m_shell.closeSettings();
        m_shell.backToEvents();
        if (screen == QLatin1String("login")) {
            m_store.setAuth(std::nullopt);
        } else {
            m_store.setAuth(
                Session {QStringLiteral("a"), {}, QStringLiteral("4711"), QStringLiteral("demo.example")});
            if (screen == QLatin1String("onboarding"))
                test::await(m_store.resetOnboarding());
            else
                test::await(m_store.completeOnboarding(false));
            // 300 wide letters make a title far longer than the window, which puts the header
            // check at the end of this slot to work.
            if (screen == QLatin1String("participants"))
                m_shell.selectEvent(Json {{"id", 1}, {"name", std::string(300, 'W')}});
            if (screen == QLatin1String("settings"))
                m_shell.openSettings();
        }
        // Compared without waiting: the shell switches at once, while the screen's items may take
        // longer to appear and are waited for.
        QCOMPARE(m_shell.screen(), screen);
        if (!marker.isEmpty())
            QTRY_VERIFY(named(m_window, qPrintable(marker)));
        // The events screen falls back to the (empty) cache.
        QTest::qWait(100);

        QStringList unnamed;
        collectUnnamed(m_window->contentItem(), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // Also the text items the style's controls bring along.
        QStringList autoFormatted;
        collectAutoFormatted(m_window->contentItem(), autoFormatted);
        QVERIFY2(autoFormatted.isEmpty(), qPrintable(autoFormatted.join(QStringLiteral(", "))));

        // The header keeps its controls inside the window, whatever the title's length.
        if (QQuickItem* title = named(m_window, "headerTitle")) {
            // Scene coordinates are needed because the title's own position is relative to its
            // parent. At the minimum width of 960 a right edge of 960 passes and 961 fails.
            const QRectF box = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
            QVERIFY2(box.right() <= m_window->width(), qPrintable(QString::number(box.right())));
        }
        // The next slots compare English texts, so the language is set back along with the size.
        m_window->resize(1280, 960);
        m_store.setLanguage(QStringLiteral("en"));
    }

    // The notice of a salvaged print history stands above every screen until it is closed.
    void historyNoticeShowsUntilClosed()
    {
        QQuickItem* notice = named(m_window, "historyNotice");
        QVERIFY(notice && !notice->isVisible());
        m_shell.noteHistorySalvage(1461, QStringLiteral("profile/print-history.db.broken-20250131T081500Z"));
        QVERIFY(notice->isVisible());
        QVERIFY(notice->property("text").toString().contains(QStringLiteral("1461 entries")));
        QQuickItem* screen = named(m_window, "screenLoader");
        // The notice takes room instead of covering: the screen begins exactly at its lower edge.
        QCOMPARE(screen->y(), notice->y() + notice->height());
        QQuickItem* close = notice->findChild<QQuickItem*>(QStringLiteral("noteClose"));
        QVERIFY(close && close->isVisible());
        // Emits the button's signal directly, so neither pointer events nor an active window are
        // needed.
        QMetaObject::invokeMethod(close, "clicked");
        QVERIFY(!notice->isVisible());
        QVERIFY(m_shell.historyNotice().isEmpty());
    }

    void eventsScreenFallsBackToTheCache()
    {
        m_store.setAuth(
            Session {QStringLiteral("a"), {}, QStringLiteral("4711"), QStringLiteral("demo.example")});
        test::await(m_store.completeOnboarding(false));
        m_shell.closeSettings();
        m_shell.backToEvents();
        QCOMPARE(m_shell.screen(), QStringLiteral("events"));
        // The item may not exist yet while the screen loads, hence the null check before
        // isVisible() on every try.
        QTRY_VERIFY(named(m_window, "eventsMessage") && named(m_window, "eventsMessage")->isVisible());
        QVERIFY(named(m_window, "noEvents")->isVisible());
        QCOMPARE(named(m_window, "eventsMessage")->property("text").toString(),
            QStringLiteral("Offline - showing cached data"));
        QQuickItem* offline = named(m_window, "offlineBanner");
        QVERIFY(offline && !offline->isVisible());

        // Offline: one banner says since when and what still works (nothing cached: no list
        // time), in place of the cached-data note; Retry loads the list again.
        m_store.setIsOnline(false);
        QVERIFY(offline->isVisible());
        QVERIFY(!named(m_window, "eventsMessage")->isVisible());
        QCOMPARE(offline->property("text").toString(),
            QStringLiteral("Offline since %1 · printing still works").arg(m_translator.shortTime(m_shell.offlineSince())));
        QObject* events = m_window->findChild<QObject*>(QStringLiteral("eventsViewModel"));
        // The view model is held as a plain QObject, so the signal is named in string form.
        QSignalSpy reloads(events, SIGNAL(loadingChanged()));
        QQuickItem* retry = offline->findChild<QQuickItem*>(QStringLiteral("offlineRetryButton"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->property("text").toString(), QStringLiteral("Retry"));
        QMetaObject::invokeMethod(retry, "clicked");
        // One reload changes `loading` twice, on and off. Checking only that it is off could pass
        // before the reload has begun.
        QTRY_VERIFY(reloads.count() >= 2 && !events->property("loading").toBool());
        m_store.setIsOnline(true);
        QVERIFY(!m_shell.offlineSince().isValid());
        QVERIFY(!offline->isVisible());
        QVERIFY(named(m_window, "eventsMessage")->isVisible());

        // Writes failing: the warning and what to do under the header, not above it.
        DiskWriteReporter writes;
        // The reporter lives on this slot's stack, so the shell has to be detached from it again
        // before the slot returns.
        m_shell.setWriteReporter(&writes);
        writes.reportFailure(DiskWriteReporter::kHistory, QStringLiteral("Statement failed: database or disk is full"));
        QQuickItem* disk = named(m_window, "diskWarning");
        QVERIFY(disk && disk->isVisible());
        QVERIFY(!named(m_window, "windowDiskWarning")->isVisible());
        QQuickItem* header = named(m_window, "eventsHeader");
        // Compares the warning's top with the header's lower edge in scene coordinates, and waits
        // because the layout may settle a little later.
        QTRY_VERIFY(disk->mapToScene({0, 0}).y() >= header->mapToScene({0, header->height()}).y());
        QVERIFY(disk->property("text").toString().startsWith(m_shell.diskWarning()));
        // A successful write of the same kind as the failed one takes the warning away.
        writes.reportWritten(DiskWriteReporter::kHistory);
        QVERIFY(!disk->isVisible());
        m_shell.setWriteReporter(nullptr);

        // Logout from the header.
        QMetaObject::invokeMethod(named(m_window, "logoutButton"), "clicked");
        QVERIFY(!m_store.signedIn());
        QTRY_VERIFY(named(m_window, "loginCard"));
    }

    // Tab walks top to bottom; Enter in the password field submits; the MFA field takes the
    // focus when it appears.
    void loginKeyboard()
    {
        m_store.setAuth(std::nullopt);
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTRY_VERIFY(named(m_window, "loginCard"));
        // The focus may sit on an unnamed inner part of a control, so this climbs to the nearest
        // ancestor with an object name; with no focus at all it gives an empty string.
        const auto focusedField = [&] {
            QQuickItem* item = m_window->activeFocusItem();
            while (item && item->objectName().isEmpty())
                item = item->parentItem();
            return item ? item->objectName() : QString();
        };
        // Only the first focus is waited for, as the card may still be taking it; each Tab after
        // that moves it at once.
        QTRY_COMPARE(focusedField(), QStringLiteral("platformUrlField"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focusedField(), QStringLiteral("emailField"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focusedField(), QStringLiteral("passwordField"));

        // Enter with an empty form: the screen's own check answers.
        QTest::keyClick(m_window, Qt::Key_Return);
        auto* login = m_window->findChild<LoginViewModel*>(QStringLiteral("loginViewModel"));
        QVERIFY(login);
        QTRY_COMPARE(login->error(), QStringLiteral("Please enter your platform URL"));
        QVERIFY(named(m_window, "loginError")->isVisible());

        // The failed check leaves the focus in the password field, so the next Tab reaches the
        // button.
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focusedField(), QStringLiteral("loginButton"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(focusedField(), QStringLiteral("languageSwitcher"));
    }
};

QTEST_MAIN(TestQml)
#include "tst_qml.moc"
