#pragma once

#include "desk/PrintDesk.h"
#include "host/Json.h"
#include "MissedScans.h"
#include "ParticipantListModel.h"
#include "state/PrintHistory.h"
#include "ui/i18n/Translate.h"

#include <memory>
#include <optional>
#include <map>
#include <set>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

namespace tessaly {

class AppServices;
class ScanWatcher;

// One event's participants screen: the list from the platform (else from the offline cache with
// a notice), the search, the selected participant and its badge colour and logo, the manual
// badge's fields and the scan watcher; the print history's marks, the print filter, and the
// history's export.
//
// Printing is the print desk's (AppServices::printDesk): the screen's buttons and the scan watcher
// hand it requests, show its "ask first" as the question before printing a badge again, and show
// its prints under way and its marks. A print goes on when the screen closes.
//
// A load that ends after the screen closed still writes the cache, but shows nothing. The
// history's summaries load beside the list and never hold it up; without them there are no marks.
//
// While the platform is asked, the cached copy of the list (when there is one) is shown at once,
// with `refreshing` set, and replaced when the fresh list arrives. `hasList` tells whether any
// list is in yet: until then the screen shows placeholders and no counts.
class ParticipantsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tessaly::ParticipantListModel* participants READ participants CONSTANT)
    // The loaded participants, whatever the search.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // A list is shown: the cached copy, the fresh one, or what a failed load left.
    Q_PROPERTY(bool hasList READ hasList NOTIFY loadingChanged)
    // The list shown is the cached copy, while the fresh one is on its way.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY loadingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QVariant event READ eventVariant NOTIFY eventChanged)
    // The selected participant's index in the whole list; -1: none.
    Q_PROPERTY(int selectedSourceRow READ selectedSourceRow NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QVariant selectedParticipant READ selectedParticipant NOTIFY selectionChanged)
    Q_PROPERTY(QString mainColor READ mainColor NOTIFY themeChanged)
    Q_PROPERTY(QString logo READ logo NOTIFY themeChanged)
    Q_PROPERTY(bool manualPrinting READ manualPrinting NOTIFY manualPrintingChanged)
    // 0 all, 1 not printed, 2 printed (ParticipantListModel::PrintFilter).
    Q_PROPERTY(int printFilter READ printFilter WRITE setPrintFilter NOTIFY printFilterChanged)
    // Loaded participants with a print at this event, and those without, whatever the search.
    Q_PROPERTY(int printedCount READ printedCount NOTIFY printsChanged)
    Q_PROPERTY(int notPrintedCount READ notPrintedCount NOTIFY printsChanged)
    // The selected participant's prints: how many, and when the last was (ISO 8601; empty: none).
    Q_PROPERTY(int selectedPrintCount READ selectedPrintCount NOTIFY selectedPrintsChanged)
    Q_PROPERTY(QString selectedLastPrintedAt READ selectedLastPrintedAt NOTIFY selectedPrintsChanged)
    // The selected participant's mark ("Printed 3:01 AM ×2", "Opened as PDF 3:01 AM"; empty: none),
    // in the current language.
    Q_PROPERTY(QString selectedPrintMark READ selectedPrintMark NOTIFY selectedPrintsChanged)
    // The selected participant's badge is under way at the print desk.
    Q_PROPERTY(bool selectedPrinting READ selectedPrinting NOTIFY selectedPrintingChanged)
    // A print waits for the answer to "Print again?"; the question's text.
    Q_PROPERTY(bool reprintAsked READ reprintAsked NOTIFY reprintChanged)
    Q_PROPERTY(QString reprintMessage READ reprintMessage NOTIFY reprintChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // Tickets scanned while the application was down with Auto-Print on, offered for printing.
    Q_PROPERTY(tessaly::MissedScans* missedScans READ missedScans CONSTANT)

public:
    static inline const QString kDefaultMainColor = PrintDesk::kDefaultMainColor;

    explicit ParticipantsViewModel(QObject* parent = nullptr);
    ~ParticipantsViewModel() override;

    // The event whose participants are shown (QML: the shell's selected event at completion).
    void setEvent(Json event);
    // The application's objects; creates the scan watcher when the state and the platform are
    // there. C++ callers then call open() or load().
    void setServices(AppServices* services);
    // Starts the load and opens the scan watcher.
    void open();

    ParticipantListModel* participants() { return &m_list; }
    int count() const { return m_list.totalCount(); }
    bool loading() const { return m_loading; }
    bool hasList() const { return m_hasList; }
    bool refreshing() const { return m_loading && m_showsCached; }
    QString message() const;
    const QString& search() const { return m_list.search(); }
    void setSearch(const QString& search);
    const Json& event() const { return m_event; }
    QVariant eventVariant() const;
    int selectedSourceRow() const { return m_selected; }
    bool hasSelection() const { return m_selected >= 0; }
    QVariant selectedParticipant() const;
    const Json& theme() const { return m_theme; }
    QString mainColor() const { return resolveMainColor(m_event, m_theme); }
    QString logo() const { return resolveLogo(m_event, m_theme); }
    bool manualPrinting() const { return !m_manualJobs.empty() || m_pendingManual > 0; }
    ScanWatcher* scanWatcher() const { return m_watcher.get(); }
    int printFilter() const { return int(m_list.printFilter()); }
    void setPrintFilter(int filter);
    int printedCount() const { return m_list.printedCount(); }
    int notPrintedCount() const { return m_list.totalCount() - m_list.printedCount(); }
    int selectedPrintCount() const;
    QString selectedLastPrintedAt() const;
    QString selectedPrintMark() const;
    bool selectedPrinting() const;
    bool reprintAsked() const { return m_reprint.has_value(); }
    QString reprintMessage() const;
    bool exporting() const { return m_exporting; }
    MissedScans* missedScans() { return &m_missedScans; }

    // The participants and the theme at the same time; the cache written; on any failure the
    // cached participants and theme with the offline notice.
    QCoro::Task<void> load();
    // The event's print summaries from the history (through the print desk, which keeps them),
    // for the marks and the filter. A failure is a warning in the log and leaves no marks.
    QCoro::Task<void> loadPrints();

    // Selects the participant shown at `row` of the list model.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void clearSelection();
    // A card's print button: the participant at `row`, without selecting it.
    Q_INVOKABLE void printRow(int row);
    // The preview panel's button: the selected participant.
    Q_INVOKABLE void printSelected();
    // Both hand the participant to the print desk, which refuses while their badge is under way.
    // With the store's reprint guard on, the desk asks first ("Print again?") for a participant
    // printed or opened before at this event: the print waits for confirmReprint() or
    // cancelReprint(). A new question replaces one not yet answered.
    Q_INVOKABLE void confirmReprint();
    Q_INVOKABLE void cancelReprint();
    // The event's print history as CSV in the Downloads folder; a toast tells where, or that it
    // failed.
    Q_INVOKABLE void exportHistory();
    // "Printed {time}", with " ×N" after it when printed more than once; empty without a print.
    // The time is local, in `language`'s format: the time alone on the day of `now`.
    Q_INVOKABLE QString printedMark(const QString& lastPrintedAt, int count) const;
    static QString printedMarkText(const QString& lastPrintedAt, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime());
    // The mark of a PrintState (the list's "printState" role) at `time`: "Printed {time}" (×N),
    // "Opened as PDF {time}"; empty for none.
    Q_INVOKABLE QString printMark(int state, const QString& time, int count) const;
    static QString printMarkText(PrintState state, const QString& time, int count, const QString& language,
        const QDateTime& now = QDateTime::currentDateTime());
    // A stored time, local, in `language`'s short form: the time alone on the day of `now`.
    static QString shortTimeText(const QString& isoTime, const QString& language, const QDateTime& now);
    // The manual dialog: a badge for what was typed; `manualPrintDone` with the number returned
    // here when it has ended, so that only the dialog that started it reacts. 0: nothing to print.
    Q_INVOKABLE int printManual(const QString& firstName, const QString& lastName, const QString& position,
        const QString& organization);

    // The scan watcher's print action: `participant`'s badge through the desk, announced by a toast
    // ("Printing badge for …", "… again", or "already printing" when the desk refuses).
    QCoro::Task<void> printScan(Json participant, std::optional<QString> personalization, Json ticketId);

    // The print desk's request for `participant` of this screen's event.
    PrintRequest printRequest(Json participant, PrintOrigin origin,
        std::optional<QString> personalization = std::nullopt, Json ticketId = nullptr) const;

    // Accent colour: the event's `colors.mainColor`, else the theme's `general.mainColor`, else
    // "#3b82f6". Logo: the event's `logo`, else the theme's `logos.logo`, else empty.
    static QString resolveMainColor(const Json& event, const Json& theme);
    static QString resolveLogo(const Json& event, const Json& theme);
    // The participant of a manual badge, made at `now`.
    static Json manualParticipant(const QString& firstName, const QString& lastName, const QString& position,
        const QString& organization, const QDateTime& now = QDateTime::currentDateTimeUtc());

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void countChanged();
    void loadingChanged();
    void messageChanged();
    void searchChanged();
    void eventChanged();
    void selectionChanged();
    void themeChanged();
    void manualPrintingChanged();
    void manualPrintDone(int printId);
    void printFilterChanged();
    void printsChanged();
    void selectedPrintsChanged();
    void selectedPrintingChanged();
    void reprintChanged();
    void exportingChanged();

private:
    // A print waiting for the answer to "Print again?".
    struct PendingReprint {
        PrintRequest request;
        PrintSummary last;
    };

    // The cached copy of the list, shown while load number `round` still waits for the platform.
    QCoro::Task<void> showCached(int round);
    QCoro::Task<void> runExport();
    // Hands `request` to the desk; keeps the question when it asks first, and the job of a
    // manual badge.
    QCoro::Task<void> askDesk(PrintRequest request, bool confirmed, int manualPrintId = 0);
    void connectDesk();
    bool isThisEvent(const PrintSubject& subject) const;
    void onSummaryChanged(const PrintSubject& subject, const PrintSummary& summary);
    void onPrintingChanged(const PrintSubject& subject, bool printing);
    void onJobChanged(const PrintJob& job);
    QString language() const;
    QString platformUrl() const;
    QString text(const QString& key, const TranslationValues& values = {}) const;
    void setLoading(bool loading);
    void setMessage(const QString& key, const QString& text, const TranslationValues& values = {});
    // `settled`: the list the load ends with (not the cached copy shown meanwhile).
    void setParticipants(Json participants, bool settled = true);
    void setTheme(Json theme);
    QString appId() const;

    QPointer<AppServices> m_services;
    Json m_event;
    ParticipantListModel m_list;
    bool m_loading = true;
    bool m_hasList = false;
    bool m_showsCached = false; // the list shown is the cached copy
    bool m_freshIn = false; // this load's answer is in: a late cached copy is dropped
    int m_loadRound = 0;
    int m_lastManualPrint = 0;
    QString m_messageKey; // a translation key, or empty with the failure's own text
    QString m_messageText;
    TranslationValues m_messageValues; // the key's
    int m_selected = -1;
    Json m_theme; // null until one is known
    std::map<int, int> m_manualJobs; // the desk's jobs of manual badges, not yet ended, to their print number
    int m_pendingManual = 0; // manual badges whose request the desk has not answered yet
    std::unique_ptr<ScanWatcher> m_watcher;
    MissedScans m_missedScans;
    std::optional<PendingReprint> m_reprint;
    bool m_exporting = false;
};

} // namespace tessaly
