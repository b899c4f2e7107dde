/*
 * Ties one event's participant list to its roster, the print desk and the scan printer. Control
 * starts with setEvent(), use() and open(), in that order; after that, signals drive it. A new
 * roster list goes through showList() into the model, row changes reach the highlight through
 * followRows(), and the desk's signals update the model before the screen is told to read it
 * again. Prints of a card, the panel, a scan row or a confirmed question go through askDesk(). The
 * selection and the highlight are indices into the whole list, so they hold only until the next
 * list and are carried over by id.
 */
#include "ParticipantsViewModel.h"

#include "desk/BadgeInputs.h"
#include "host/Error.h"
#include "ui/common/RosterFetches.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <algorithm>
#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcParticipantsScreen, "tessaly.ui")

Json idOf(const Json& record)
{
    // value() throws on anything but an object, so a null event or record gives a null id here.
    return record.is_object() ? record.value("id", Json()) : Json();
}
} // namespace

ParticipantsViewModel::ParticipantsViewModel(QObject* parent)
    : QObject(parent)
    , m_list(this)
{
    // Connected before use() has run, so followRows() and the properties it announces have to work
    // without the facilities.
    connect(&m_list, &ParticipantListModel::rowsChanged, this, &ParticipantsViewModel::followRows);
}

// Runs before the members are destroyed, so the scan printer is stopped while the roster it was
// started with still exists. Both checks are needed: without use() there is neither a printer nor
// a roster.
ParticipantsViewModel::~ParticipantsViewModel()
{
    // The printer watches for this screen only: another one may have started it since.
    if (m_uses && m_roster && m_uses->scanPrinter.roster() == m_roster.get())
        m_uses->scanPrinter.stop();
}

void ParticipantsViewModel::setEvent(Json event)
{
    // Has to be set before use(): makeRoster() takes the event's id once, for the roster and its
    // fetch.
    m_event = std::move(event);
    Q_EMIT eventChanged();
    Q_EMIT themeChanged(); // colour and logo follow the event
}

void ParticipantsViewModel::use(Uses uses)
{
    // Uses holds references and cannot be assigned, hence emplace(). The services have to outlive
    // this object.
    m_uses.emplace(uses);
    m_marks.use(uses.translator);
    m_reprint.use(m_marks);
    m_manual.use({uses.desk, uses.store});
    m_export.use({uses.history, uses.commands, uses.store, uses.shell});
    m_notices.use({uses.scanPrinter, uses.shell});
    // The summary is looked up at each call, so the answer follows the model's summaries as prints
    // come in.
    m_missedScans.use({uses.scanPrinter, uses.translator,
        [this](const Json& participantId) { return findSummary(m_list.summaries(), participantId); }});
    m_feed.use(uses.scanPrinter, m_list);
    // A print changes who the list of missed scans shows as printed.
    connect(this, &ParticipantsViewModel::printsChanged, &m_missedScans, &MissedScans::changed);
    // These texts are put together in C++ through the translator, so bindings read them again only
    // when told.
    connect(&uses.translator, &Translator::languageChanged, this, [this] {
        Q_EMIT messageChanged();
        Q_EMIT selectedPrintsChanged();
        Q_EMIT keyHintChanged();
    });
    // The second pass of the same request: confirmed, it tells the desk that the question has been
    // answered.
    connect(&m_reprint, &ReprintQuestion::confirmed, this,
        [this](const PrintRequest& request) { askDesk(request, true); });
    connect(&uses.desk, &PrintDesk::summaryChanged, this,
        [this](const PrintSubject& subject, const PrintSummary& summary) {
            if (!isThisEvent(subject))
                return;
            // The model comes first: the counts and the selected line that listeners read on the
            // signals below are taken from it.
            m_list.notePrint(subject.participantId, summary);
            m_feed.refresh(subject.participantId);
            Q_EMIT printsChanged();
            if (selectedId() == subject.participantId)
                Q_EMIT selectedPrintsChanged();
        });
    connect(
        &uses.desk, &PrintDesk::printingChanged, this, [this](const PrintSubject& subject, bool printing) {
            if (!isThisEvent(subject))
                return;
            m_list.setPrinting(subject.participantId, printing);
            m_feed.refresh(subject.participantId);
            if (selectedId() == subject.participantId) {
                Q_EMIT selectedPrintingChanged();
                Q_EMIT selectedPrintsChanged(); // its line says "Printing…"
            }
        });
    makeRoster();
}

void ParticipantsViewModel::componentComplete()
{
    AppServices* services = AppServices::of(this);
    if (services->shell->selectedEvent())
        setEvent(*services->shell->selectedEvent());
    // Filled by position, so the order has to stay that of the fields in Uses.
    use({*services->platform, *services->cache, *services->store, *services->translator, *services->shell,
        *services->printDesk, *services->scanPrinter, *services->printHistory, *services->hostCommands});
    open();
}

void ParticipantsViewModel::makeRoster()
{
    // The fetch captures the platform and its own copy of the id, not this object, so it needs
    // nothing from the view model while it runs.
    m_roster = std::make_unique<EventRoster>(
        EventRoster::Kind::Participants, m_uses->cache, m_uses->store,
        [&platform = m_uses->platform, eventId = idOf(m_event)] {
            return fetchParticipantsAndTheme(platform, eventId);
        },
        idOf(m_event));
    connect(m_roster.get(), &EventRoster::listReplaced, this, &ParticipantsViewModel::showList);
    connect(m_roster.get(), &EventRoster::themeChanged, this, [this] {
        m_manual.setEvent(m_event, theme());
        Q_EMIT themeChanged();
    });
    connect(m_roster.get(), &EventRoster::failureChanged, this, &ParticipantsViewModel::messageChanged);
    connect(m_roster.get(), &EventRoster::listTimeChanged, this, &ParticipantsViewModel::listTimeChanged);
    connect(m_roster.get(), &EventRoster::loadingChanged, this, &ParticipantsViewModel::loadingChanged);
    // The first hand-over, with whatever theme the new roster has; later themes arrive through
    // themeChanged above.
    m_manual.setEvent(m_event, theme());
    m_export.setSubject(idOf(m_event), m_list);
}

void ParticipantsViewModel::open()
{
    // Prints started before the screen opened show as under way too.
    for (const Json& participantId : m_uses->desk.participantsPrinting(platformUrl(), idOf(m_event)))
        m_list.setPrinting(participantId, true);
    // Side by side: the list never waits for the history.
    loadPrints();
    // Not awaited, like loadPrints(): a QCoro task runs at once up to its first suspension and
    // then continues from the event loop.
    load();
    // Once the list is on its way: scans found meanwhile are matched against the list as it stands.
    m_uses->scanPrinter.start(m_event, *m_roster);
}

void ParticipantsViewModel::showList()
{
    // Count and ids are read before reset(), while the old indices still fit the list. If the
    // selected participant moves from index 4 to 6, sourceOf() finds 6 and the selection follows;
    // if they are gone it gives -1 and the selection ends.
    const int before = m_list.totalCount();
    const Json followed = selectedId();
    const Json highlighted = m_highlight >= 0 ? idOf(m_list.all()[size_t(m_highlight)]) : Json();
    // Its index means another participant in the new list: followed by id below.
    m_highlight = -1;
    m_list.reset(m_roster->list());
    const int selected = sourceOf(followed);
    if (const int source = sourceOf(highlighted); source >= 0 && m_list.rowOf(source) >= 0)
        setHighlight(source);
    // Marks are indices too, so the selected card is marked afresh at its new place.
    m_list.mark(selected);
    if (selected != m_selected) {
        m_selected = selected;
        Q_EMIT selectionChanged();
        Q_EMIT selectedPrintsChanged();
    } else if (selected >= 0) {
        Q_EMIT selectionChanged(); // the record may have changed
    }
    if (m_list.totalCount() != before)
        Q_EMIT countChanged();
    // Sent even when the count is the same: other participants may have taken the places, and the
    // printed numbers with them.
    Q_EMIT printsChanged();
}

QCoro::Task<void> ParticipantsViewModel::loadPrints()
{
    // The screen may close while the history is read. After the co_await no member may be touched
    // until this pointer has been checked.
    QPointer<ParticipantsViewModel> self(this);
    try {
        QCoro::Task<PrintSummaries> reading = m_uses->desk.loadSummaries(platformUrl(), idOf(m_event));
        PrintSummaries summaries = co_await std::move(reading);
        if (!self)
            co_return;
        m_list.setSummaries(std::move(summaries));
        m_feed.refreshAll();
        Q_EMIT printsChanged();
        Q_EMIT selectedPrintsChanged();
    } catch (...) {
        // open() does not await this task, so a failure has to end here. No member is used, as the
        // view model may be gone by now.
        qCWarning(lcParticipantsScreen).noquote()
            << "print history not read:" << errorMessage(std::current_exception());
    }
}

void ParticipantsViewModel::setSearch(const QString& search)
{
    if (search == m_list.search())
        return;
    // A new search starts without a highlight (or with its one match).
    setHighlight(-1);
    m_list.setSearch(search);
    // Called directly as well, so that a single match is highlighted again even when the new
    // search leaves the rows as they were.
    followRows();
    Q_EMIT searchChanged();
}

void ParticipantsViewModel::followRows()
{
    int source = m_highlight;
    if (source >= 0 && m_list.rowOf(source) < 0)
        source = -1; // its card left: a filter, or a print under "Not printed"
    // A search that leaves one card, say participant 12 at row 0, highlights 12. A single card
    // without a search, or with blanks only, is not chosen by itself.
    if (source < 0 && searching() && m_list.rows() == 1)
        source = m_list.sourceRow(0);
    setHighlight(source);
    Q_EMIT keyHintChanged(); // "choose" depends on how many match
}

void ParticipantsViewModel::setHighlight(int source)
{
    // The row is compared too: participant 12 moving from row 5 to row 3 is the same highlight,
    // but highlightedRow has changed and the view must hear of it.
    const int row = m_list.rowOf(source);
    if (source == m_highlight && row == m_highlightRow)
        return;
    m_highlight = source;
    m_highlightRow = row;
    Q_EMIT highlightChanged();
    Q_EMIT keyHintChanged();
}

void ParticipantsViewModel::moveHighlight(int step)
{
    const int rows = m_list.rows();
    if (rows == 0 || step == 0)
        return;
    const int row = highlightedRow();
    // With 5 rows, row 3 and step 3 give 6, held at 4. Without a highlight only the direction
    // counts: forwards gives 0, backwards 4.
    const int next = row < 0 ? (step > 0 ? 0 : rows - 1) : std::clamp(row + step, 0, rows - 1);
    setHighlight(m_list.sourceRow(next));
}

bool ParticipantsViewModel::printHighlighted()
{
    const int row = highlightedRow();
    if (row < 0)
        return false;
    // True means only that the print was asked for; the desk's answer comes later, in askDesk().
    printRow(row);
    return true;
}

bool ParticipantsViewModel::closeTopmost()
{
    if (hasSelection()) {
        clearSelection();
        return true;
    }
    // Marking mode (cards marked for printing together) ends here once there is one: after the
    // panel, before the search.
    if (m_highlight >= 0 || !search().isEmpty()) {
        setSearch({});
        // Needed when only a highlight was open: setSearch() returns early if the search is
        // already empty.
        setHighlight(-1);
        return true;
    }
    return false;
}

QString ParticipantsViewModel::keyHint() const
{
    if (!m_uses)
        return {};
    if (m_highlight >= 0) {
        const Json& participant = m_list.all()[size_t(m_highlight)];
        QString name = ParticipantListModel::fullName(participant).trimmed();
        // A participant without a name is announced by position and company instead.
        if (name.isEmpty())
            name = ParticipantListModel::detailLine(participant);
        return m_uses->translator.text(QStringLiteral("participants.enterPrints"), {{QStringLiteral("name"), name}});
    }
    if (searching() && m_list.rows() > 1)
        return m_uses->translator.text(QStringLiteral("participants.chooseHint"));
    return {};
}

void ParticipantsViewModel::setPrintFilter(int filter)
{
    // The number comes from QML, so it is checked before the cast: only 0 to 2 are filters.
    if (filter < 0 || filter > 2 || filter == printFilter())
        return;
    m_list.setPrintFilter(ParticipantListModel::PrintFilter(filter));
    Q_EMIT printFilterChanged();
}

void ParticipantsViewModel::select(int row)
{
    // A row out of range is ignored and leaves the selection as it is.
    if (const int source = m_list.sourceRow(row); source >= 0)
        setSelected(source);
}

void ParticipantsViewModel::setSelected(int source)
{
    if (source == m_selected)
        return;
    m_selected = source;
    m_list.clearMarks();
    m_list.mark(source);
    Q_EMIT selectionChanged();
    Q_EMIT selectedPrintsChanged();
}

void ParticipantsViewModel::printAt(int source, PrintOrigin origin)
{
    // Nothing selected or a row out of range arrives as -1 and prints nothing. The request goes
    // unconfirmed, so the desk may ask first.
    if (source >= 0)
        askDesk(printRequestOf(platformUrl(), m_event, theme(), m_list.all()[size_t(source)], origin), false);
}

// The request is taken by value because the coroutine can outlive the caller's argument, such as
// the reference the confirmed signal passes.
QCoro::Task<void> ParticipantsViewModel::askDesk(PrintRequest request, bool confirmed)
{
    QPointer<ParticipantsViewModel> self(this);
    // Kept for the question: asked again, confirmed, it is the same request.
    PrintRequest kept = request;
    QCoro::Task<PrintAnswer> asking = m_uses->desk.request(std::move(request), confirmed);
    const PrintAnswer answer = co_await std::move(asking);
    // Only AskFirst with a last print leads to a question; other answers end here. If the screen
    // has closed meanwhile, nothing is asked.
    if (self && answer.kind == PrintAnswer::Kind::AskFirst && answer.last)
        m_reprint.ask(std::move(kept), *answer.last);
}

void ParticipantsViewModel::printScanRow(int row)
{
    // The record comes from the feed rather than the list, so the search and the filter play no
    // part.
    const Json participant = m_feed.participantAt(row);
    if (!participant.is_null())
        askDesk(printRequestOf(platformUrl(), m_event, theme(), participant, PrintOrigin::Click), false);
}

int ParticipantsViewModel::sourceOf(const Json& participantId) const
{
    // A null id never matches; otherwise it would find the first record without an id. Among equal
    // ids the first wins.
    for (size_t i = 0; !participantId.is_null() && i < m_list.all().size(); ++i) {
        if (idOf(m_list.all()[i]) == participantId)
            return int(i);
    }
    return -1;
}

Json ParticipantsViewModel::selectedId() const
{
    // A selected record without an id also gives null, so the selection cannot follow it into a
    // new list.
    return m_selected >= 0 ? idOf(m_list.all()[size_t(m_selected)]) : Json();
}

bool ParticipantsViewModel::isThisEvent(const PrintSubject& subject) const
{
    // Both sides go through the desk's own key, so events are told apart here just as that key
    // does it. platformUrl() needs m_uses, which is set before the desk's signals are connected.
    return PrintDesk::eventKey(subject.platformUrl, subject.eventId)
        == PrintDesk::eventKey(platformUrl(), idOf(m_event));
}

} // namespace tessaly
