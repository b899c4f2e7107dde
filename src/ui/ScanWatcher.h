#pragma once

#include "host/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <unordered_set>

namespace tessaly {

class AppStore;
class PlatformClient;

// Prints a badge the moment a ticket of the open event is scanned at check-in.
//
// It runs while three things hold: the participants screen is open (`setScreenOpen`), the
// store's `scanToPrint` is on and the store says the device is online. On each start it takes a
// fresh baseline of the tickets already scanned; polling for new scans begins only once that
// baseline is in, so tickets scanned before the start are never printed.
class ScanWatcher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kPollIntervalMs = 5000;

    // The whole loaded participant list (not the search result), read at each poll.
    using ParticipantsSource = std::function<const Json&()>;
    // Starts a print of `participant`, with a personalisation when the ticket carries one that
    // differs from the participant's full name; not awaited.
    using PrintAction = std::function<void(const Json& participant, std::optional<QString> personalization)>;
    // Announces a print: the participant's full name.
    using Announce = std::function<void(const QString& fullName)>;

    ScanWatcher(AppStore& store, PlatformClient& platform, QObject* parent = nullptr);
    ~ScanWatcher() override;

    void setEventId(Json eventId);
    void setParticipantsSource(ParticipantsSource source);
    void setPrintAction(PrintAction print);
    void setAnnounce(Announce announce);
    // Tests shorten the poll interval.
    void setPollInterval(int ms);

    void setScreenOpen(bool open);
    bool running() const;

    // One poll: new scans printed, later scan first. Public for tests.
    QCoro::Task<void> pollScans();

    // `firstName` and `lastName` joined by a blank, an absent one counting as empty, trimmed.
    static QString fullName(const Json& participant);

Q_SIGNALS:
    void runningChanged();

private:
    void reevaluate();

    AppStore& m_store;
    PlatformClient& m_platform;
    Json m_eventId;
    ParticipantsSource m_participants;
    PrintAction m_print;
    Announce m_announce;
    QTimer m_timer;
    bool m_screenOpen = false;
};

} // namespace tessaly
