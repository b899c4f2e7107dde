#pragma once

#include "desk/PrintDesk.h"
#include "HistoryExport.h"
#include "ManualBadgeViewModel.h"
#include "MissedScans.h"
#include "ParticipantListModel.h"
#include "PrintMarks.h"
#include "ReprintQuestion.h"
#include "ScanFeed.h"
#include "ScanNotices.h"
#include "state/AppStore.h"
#include "state/EventRoster.h"
#include "ui/common/JsonVariant.h"
#include "ui/common/SavedDataNotice.h"

#include <memory>
#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// One event's participants screen, coordinating: the event's roster (the cached copy shown while
// the platform is asked), the search, the filter, the marked cards and the participant the preview
// shows, their prints handed to the print desk, and the scan printer while the screen is open. The
// rest is in small objects of its own. The history's summaries never hold the list up.
class ParticipantsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tessaly::ParticipantListModel* participants READ participants CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasList READ hasList NOTIFY loadingChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY loadingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // When the list shown was fetched (the cached copy's save time offline); invalid: unknown.
    Q_PROPERTY(QDateTime listTime READ listTime NOTIFY listTimeChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QVariant event READ eventVariant NOTIFY eventChanged)
    // The participant the preview shows (the selected one): its index in the whole list; -1: none.
    Q_PROPERTY(int selectedSourceRow READ selectedSourceRow NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariant selectedParticipant READ selectedParticipant NOTIFY selectionChanged)
    Q_PROPERTY(QString mainColor READ mainColor NOTIFY themeChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY themeChanged)
    // 0 all, 1 not printed, 2 printed (ParticipantListModel::PrintFilter).
    Q_PROPERTY(int printFilter READ printFilter WRITE setPrintFilter NOTIFY printFilterChanged)
    // Loaded participants with a print at this event, and those without, whatever the search.
    Q_PROPERTY(int printedCount READ printedCount NOTIFY printsChanged)
    Q_PROPERTY(int notPrintedCount READ notPrintedCount NOTIFY printsChanged)
    // The selected participant's state line ("Printed 3:01 AM · Desk 1 ×2"; empty: none), its
    // PrintState, and their print under way.
    Q_PROPERTY(QString selectedPrintMark READ selectedPrintMark NOTIFY selectedPrintsChanged)
    Q_PROPERTY(int selectedPrintState READ selectedPrintState NOTIFY selectedPrintsChanged)
    Q_PROPERTY(bool selectedPrinting READ selectedPrinting NOTIFY selectedPrintingChanged)
    // The keyboard's way through a search: Up and Down move a highlight over the cards shown and
    // Enter prints the highlighted participant. A new search starts without one, unless it shows
    // exactly one card: that one is highlighted at once. Its row in the list model; -1: none.
    Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightChanged)
    // What Enter does now ("Enter ↵ prints Ana Petrović"), or how to choose while several cards
    // match and none is highlighted; empty otherwise.
    Q_PROPERTY(QString keyHint READ keyHint NOTIFY keyHintChanged)
    Q_PROPERTY(tessaly::PrintMarks* marks READ marks CONSTANT)
    Q_PROPERTY(tessaly::ReprintQuestion* reprint READ reprint CONSTANT)
    Q_PROPERTY(tessaly::ManualBadgeViewModel* manualBadge READ manualBadge CONSTANT)
    Q_PROPERTY(tessaly::HistoryExport* historyExport READ historyExport CONSTANT)
    Q_PROPERTY(tessaly::MissedScans* missedScans READ missedScans CONSTANT)
    Q_PROPERTY(tessaly::ScanFeed* scanFeed READ scanFeed CONSTANT)

public:
    struct Uses {
        PlatformClient& platform;
        CacheDatabase& cache;
        const AppStore& store;
        Translator& translator;
        AppShell& shell;
        PrintDesk& desk;
        ScanPrinter& scanPrinter;
        PrintHistory& history;
        HostCommands& commands;
    };
    static inline const Json kNoTheme;

    explicit ParticipantsViewModel(QObject* parent = nullptr);
    ~ParticipantsViewModel() override;

    // The event whose participants are shown (QML: the shell's selected event at completion), then
    // the facilities; C++ callers then call open() (or load(), loadPrints()).
    void setEvent(Json event);
    void use(Uses uses);
    // Starts the load and the scan printer.
    void open();

    ParticipantListModel* participants() { return &m_list; }
    int count() const { return m_list.totalCount(); }
    bool loading() const { return !m_roster || m_roster->loading(); }
    bool hasList() const { return m_roster && m_roster->hasList(); }
    bool refreshing() const { return m_roster && m_roster->refreshing(); }
    QString message() const
    {
        return m_roster ? rosterMessage(m_roster->failure(), m_uses->translator) : QString();
    }
    QDateTime listTime() const { return m_roster ? m_roster->listTime() : QDateTime(); }
    const QString& search() const { return m_list.search(); }
    void setSearch(const QString& search);
    const Json& event() const { return m_event; }
    QVariant eventVariant() const { return toVariant(m_event); }
    int selectedSourceRow() const { return m_selected; }
    bool hasSelection() const { return m_selected >= 0; }
    QVariant selectedParticipant() const
    {
        return m_selected >= 0 ? toVariant(m_list.all()[size_t(m_selected)]) : QVariant();
    }
    const Json& theme() const { return m_roster ? m_roster->theme() : kNoTheme; }
    QString mainColor() const { return PrintDesk::resolveMainColor(m_event, theme()); }
    QString logo() const { return PrintDesk::resolveLogo(m_event, theme()); }
    int printFilter() const { return int(m_list.printFilter()); }
    void setPrintFilter(int filter);
    int printedCount() const { return m_list.printedCount(); }
    int notPrintedCount() const { return m_list.totalCount() - m_list.printedCount(); }
    QString selectedPrintMark() const
    {
        return m_marks.markOf(m_list.summaryAt(m_selected), m_list.isPrinting(m_selected));
    }
    int selectedPrintState() const
    {
        return int(shownPrintStateOf(m_list.summaryAt(m_selected), m_list.isPrinting(m_selected)));
    }
    bool selectedPrinting() const { return m_list.isPrinting(m_selected); }
    int highlightedRow() const { return m_list.rowOf(m_highlight); }
    QString keyHint() const;
    PrintMarks* marks() { return &m_marks; }
    ReprintQuestion* reprint() { return &m_reprint; }
    ManualBadgeViewModel* manualBadge() { return &m_manual; }
    HistoryExport* historyExport() { return &m_export; }
    MissedScans* missedScans() { return &m_missedScans; }
    ScanFeed* scanFeed() { return &m_feed; }
    ScanPrinter* scanPrinter() const { return m_uses ? &m_uses->scanPrinter : nullptr; }

    QCoro::Task<void> load() { return m_roster->load(); }
    // The offline banner's Retry: the list asked for again (the cached copy stays meanwhile).
    Q_INVOKABLE void reload()
    {
        if (m_roster)
            load();
    }
    // The event's print summaries, read by the desk; a failure is a warning and leaves no marks.
    QCoro::Task<void> loadPrints();

    // Shows the participant at `row` of the list model in the preview, marked alone.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void clearSelection() { setSelected(-1); }
    // A card's print button: the participant at `row`, without selecting it.
    Q_INVOKABLE void printRow(int row) { printAt(m_list.sourceRow(row), PrintOrigin::Click); }
    // The preview panel's button: the selected participant.
    Q_INVOKABLE void printSelected() { printAt(m_selected, PrintOrigin::Panel); }
    // A scan's Retry: the participant of the scans panel's `row`, again.
    Q_INVOKABLE void printScanRow(int row);
    // Moves the highlight `step` cards on in list order (a negative step: back), stopping at the
    // first and the last; without a highlight, Down starts at the first card and Up at the last.
    Q_INVOKABLE void moveHighlight(int step);
    // Enter: prints the highlighted participant as its card's print button does (the reprint
    // guard may ask first); false when none is highlighted.
    Q_INVOKABLE bool printHighlighted();
    // Escape: closes the topmost of what the view model holds open: the preview panel, then the
    // search and its highlight. False when nothing was open (the key is left to others).
    Q_INVOKABLE bool closeTopmost();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void countChanged();
    void loadingChanged();
    void messageChanged();
    void listTimeChanged();
    void searchChanged();
    void eventChanged();
    void selectionChanged();
    void themeChanged();
    void printFilterChanged();
    void printsChanged();
    void selectedPrintsChanged();
    void selectedPrintingChanged();
    void highlightChanged();
    void keyHintChanged();

private:
    // Hands `request` to the desk, which refuses while the badge is under way; with the store's
    // reprint guard on it may ask first ("Print again?"): the question waits for its answer.
    QCoro::Task<void> askDesk(PrintRequest request, bool confirmed);
    void printAt(int source, PrintOrigin origin);
    void setSelected(int source);
    bool searching() const { return !m_list.search().trimmed().isEmpty(); }
    // The highlight after the rows changed: kept while its card is shown, else the one card a
    // search shows.
    void followRows();
    void setHighlight(int source);
    // The participant's index in the whole list; -1 when not there.
    int sourceOf(const Json& participantId) const;
    bool isThisEvent(const PrintSubject& subject) const;
    Json selectedId() const; // null: none
    void makeRoster();
    // Shows the roster's list; the selection follows its participant into it, else it ends.
    void showList();
    QString platformUrl() const
    {
        return m_uses->store.auth() ? m_uses->store.auth()->platformUrl : QString();
    }

    std::optional<Uses> m_uses;
    Json m_event;
    ParticipantListModel m_list;
    std::unique_ptr<EventRoster> m_roster;
    int m_selected = -1;
    int m_highlight = -1; // index in the whole list
    int m_highlightRow = -1; // its row when last told
    PrintMarks m_marks;
    ReprintQuestion m_reprint;
    ManualBadgeViewModel m_manual;
    HistoryExport m_export;
    ScanNotices m_notices;
    MissedScans m_missedScans;
    ScanFeed m_feed;
};

} // namespace tessaly
