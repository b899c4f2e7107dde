#pragma once

#include "host/Json.h"
#include "ParticipantListModel.h"
#include "printing/PrintDispatcher.h"

#include <memory>
#include <optional>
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

// Where a print was started.
struct PrintOrigin {
    enum class Kind { Card, Panel, Manual, Scan };
    Kind kind = Kind::Card;
    Json ticketId; // with Scan, when known
};

// One event's participants screen: the list from the platform (else from the offline cache with
// a notice), the search, the selected participant and its badge colour and logo, printing, the
// manual badge and the scan watcher.
//
// A load that ends after the screen closed still writes the cache, but shows nothing.
class ParticipantsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(tessaly::ParticipantListModel* participants READ participants CONSTANT)
    // The loaded participants, whatever the search.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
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

public:
    static inline const QString kDefaultMainColor = QStringLiteral("#3b82f6");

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
    bool manualPrinting() const { return m_manualPrints > 0; }
    ScanWatcher* scanWatcher() const { return m_watcher.get(); }

    // The participants and the theme at the same time; the cache written; on any failure the
    // cached participants and theme with the offline notice.
    QCoro::Task<void> load();

    // Selects the participant shown at `row` of the list model.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void clearSelection();
    // A card's print button: the participant at `row`, without selecting it.
    Q_INVOKABLE void printRow(int row);
    // The preview panel's button: the selected participant.
    Q_INVOKABLE void printSelected();
    // The manual dialog: a badge for what was typed; `manualPrintDone` when it has ended.
    Q_INVOKABLE void printManual(const QString& firstName, const QString& lastName, const QString& position,
        const QString& organization);

    // Builds the badge of `participant` (else of the selected one; neither: nothing) and hands it
    // to the print dispatcher. Never throws: a failure is logged as "Print failed:" and gives
    // nullopt. Every print of the screen goes through here; several may run at once.
    QCoro::Task<std::optional<PrintResult>> printParticipant(std::optional<Json> participant = std::nullopt,
        std::optional<QString> personalization = std::nullopt, PrintOrigin origin = {});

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
    void manualPrintDone();

private:
    QCoro::Task<void> runManualPrint(Json participant);
    void setLoading(bool loading);
    void setMessage(const QString& key, const QString& text);
    void setParticipants(Json participants);
    void setTheme(Json theme);
    QString appId() const;

    QPointer<AppServices> m_services;
    Json m_event;
    ParticipantListModel m_list;
    bool m_loading = true;
    QString m_messageKey; // a translation key, or empty with the failure's own text
    QString m_messageText;
    int m_selected = -1;
    Json m_theme; // null until one is known
    int m_manualPrints = 0;
    std::unique_ptr<ScanWatcher> m_watcher;
};

} // namespace tessaly
