#include "ParticipantsViewModel.h"

#include "desk/BadgeInputs.h"
#include "host/Error.h"
#include "ui/common/RosterFetches.h"
#include "ui/shell/AppServices.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/Translator.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tessaly {

namespace {
Q_LOGGING_CATEGORY(lcParticipantsScreen, "tessaly.ui")

Json idOf(const Json& record)
{
    return record.is_object() ? record.value("id", Json()) : Json();
}
} // namespace

ParticipantsViewModel::ParticipantsViewModel(QObject* parent)
    : QObject(parent)
    , m_list(this)
{
}

ParticipantsViewModel::~ParticipantsViewModel()
{
    // The printer watches for this screen only: another one may have started it since.
    if (m_uses && m_roster && m_uses->scanPrinter.roster() == m_roster.get())
        m_uses->scanPrinter.stop();
}

void ParticipantsViewModel::setEvent(Json event)
{
    m_event = std::move(event);
    Q_EMIT eventChanged();
    Q_EMIT themeChanged(); // colour and logo follow the event
}

void ParticipantsViewModel::use(Uses uses)
{
    m_uses.emplace(uses);
    m_marks.use(uses.translator);
    m_reprint.use(m_marks);
    m_manual.use({uses.desk, uses.store});
    m_export.use({uses.history, uses.commands, uses.store, uses.translator, uses.shell});
    m_notices.use({uses.scanPrinter, uses.shell, uses.translator});
    m_missedScans.use({uses.scanPrinter, uses.translator,
        [this](const Json& participantId) { return findSummary(m_list.summaries(), participantId); }});
    // A print changes who the list of missed scans shows as printed.
    connect(this, &ParticipantsViewModel::printsChanged, &m_missedScans, &MissedScans::changed);
    connect(&uses.translator, &Translator::languageChanged, this, [this] {
        Q_EMIT messageChanged();
        Q_EMIT selectedPrintsChanged();
    });
    connect(&m_reprint, &ReprintQuestion::confirmed, this,
        [this](const PrintRequest& request) { askDesk(request, true); });
    connect(&uses.desk, &PrintDesk::summaryChanged, this,
        [this](const PrintSubject& subject, const PrintSummary& summary) {
            if (!isThisEvent(subject))
                return;
            m_list.notePrint(subject.participantId, summary);
            Q_EMIT printsChanged();
            if (selectedId() == subject.participantId)
                Q_EMIT selectedPrintsChanged();
        });
    connect(
        &uses.desk, &PrintDesk::printingChanged, this, [this](const PrintSubject& subject, bool printing) {
            if (!isThisEvent(subject))
                return;
            m_list.setPrinting(subject.participantId, printing);
            if (selectedId() == subject.participantId)
                Q_EMIT selectedPrintingChanged();
        });
    makeRoster();
}

void ParticipantsViewModel::componentComplete()
{
    AppServices* services = AppServices::of(this);
    if (services->shell->selectedEvent())
        setEvent(*services->shell->selectedEvent());
    use({*services->platform, *services->cache, *services->store, *services->translator, *services->shell,
        *services->printDesk, *services->scanPrinter, *services->printHistory, *services->hostCommands});
    open();
}

void ParticipantsViewModel::makeRoster()
{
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
    connect(m_roster.get(), &EventRoster::loadingChanged, this, &ParticipantsViewModel::loadingChanged);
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
    load();
    // Once the list is on its way: scans found meanwhile are matched against the list as it stands.
    m_uses->scanPrinter.start(m_event, *m_roster);
}

void ParticipantsViewModel::showList()
{
    const int before = m_list.totalCount();
    const Json followed = selectedId();
    m_list.reset(m_roster->list());
    int selected = -1;
    for (size_t i = 0; !followed.is_null() && i < m_list.all().size(); ++i) {
        if (idOf(m_list.all()[i]) == followed) {
            selected = int(i);
            break;
        }
    }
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
    Q_EMIT printsChanged();
}

QCoro::Task<void> ParticipantsViewModel::loadPrints()
{
    QPointer<ParticipantsViewModel> self(this);
    try {
        QCoro::Task<PrintSummaries> reading = m_uses->desk.loadSummaries(platformUrl(), idOf(m_event));
        PrintSummaries summaries = co_await std::move(reading);
        if (!self)
            co_return;
        m_list.setSummaries(std::move(summaries));
        Q_EMIT printsChanged();
        Q_EMIT selectedPrintsChanged();
    } catch (...) {
        qCWarning(lcParticipantsScreen).noquote()
            << "print history not read:" << errorMessage(std::current_exception());
    }
}

void ParticipantsViewModel::setSearch(const QString& search)
{
    if (search == m_list.search())
        return;
    m_list.setSearch(search);
    Q_EMIT searchChanged();
}

void ParticipantsViewModel::setPrintFilter(int filter)
{
    if (filter < 0 || filter > 2 || filter == printFilter())
        return;
    m_list.setPrintFilter(ParticipantListModel::PrintFilter(filter));
    Q_EMIT printFilterChanged();
}

void ParticipantsViewModel::select(int row)
{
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
    if (source >= 0)
        askDesk(printRequestOf(platformUrl(), m_event, theme(), m_list.all()[size_t(source)], origin), false);
}

QCoro::Task<void> ParticipantsViewModel::askDesk(PrintRequest request, bool confirmed)
{
    QPointer<ParticipantsViewModel> self(this);
    // Kept for the question: asked again, confirmed, it is the same request.
    PrintRequest kept = request;
    QCoro::Task<PrintAnswer> asking = m_uses->desk.request(std::move(request), confirmed);
    const PrintAnswer answer = co_await std::move(asking);
    if (self && answer.kind == PrintAnswer::Kind::AskFirst && answer.last)
        m_reprint.ask(std::move(kept), *answer.last);
}

Json ParticipantsViewModel::selectedId() const
{
    return m_selected >= 0 ? idOf(m_list.all()[size_t(m_selected)]) : Json();
}

bool ParticipantsViewModel::isThisEvent(const PrintSubject& subject) const
{
    return PrintDesk::eventKey(subject.platformUrl, subject.eventId)
        == PrintDesk::eventKey(platformUrl(), idOf(m_event));
}

} // namespace tessaly
