#pragma once

#include "host/Json.h"

#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

class AppShell;
class AppStore;
class HostCommands;
class ParticipantListModel;
class PrintHistory;

// The screen menu's export: the event's print history as CSV in the Downloads folder, with the
// names of the loaded list; a toast tells where, or that it failed.
class HistoryExport : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)

public:
    struct Uses {
        PrintHistory& history;
        HostCommands& commands;
        const AppStore& store;
        AppShell& shell;
    };

    explicit HistoryExport(QObject* parent = nullptr);
    void use(Uses uses);
    // The event exported, and the list whose names the rows get.
    void setSubject(Json eventId, const ParticipantListModel& list);

    bool exporting() const { return m_exporting; }
    Q_INVOKABLE void run();

Q_SIGNALS:
    void exportingChanged();

private:
    QCoro::Task<void> save();

    std::optional<Uses> m_uses;
    Json m_eventId;
    const ParticipantListModel* m_list = nullptr;
    bool m_exporting = false;
};

} // namespace tessaly
