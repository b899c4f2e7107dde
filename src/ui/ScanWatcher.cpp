/*
 * Gathers what scan printing needs (event id, participant source, print and announce callbacks)
 * and routes three triggers to `reevaluate`: the store's two change signals and the screen opening
 * or closing. The timer holds the poll interval and is also what `running` reports, so no second
 * flag can disagree with it.
 */
#include "ScanWatcher.h"

#include "state/AppStore.h"

namespace tessaly {

// Both are kept as references, so the store and the platform must outlive the watcher.
ScanWatcher::ScanWatcher(AppStore& store, PlatformClient& platform, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_platform(platform)
{
    m_timer.setInterval(kPollIntervalMs);
    connect(&m_store, &AppStore::scanToPrintChanged, this, &ScanWatcher::reevaluate);
    connect(&m_store, &AppStore::isOnlineChanged, this, &ScanWatcher::reevaluate);
}

ScanWatcher::~ScanWatcher() = default;

void ScanWatcher::setEventId(Json eventId) { m_eventId = std::move(eventId); }
void ScanWatcher::setParticipantsSource(ParticipantsSource source) { m_participants = std::move(source); }
void ScanWatcher::setPrintAction(PrintAction print) { m_print = std::move(print); }
void ScanWatcher::setAnnounce(Announce announce) { m_announce = std::move(announce); }
void ScanWatcher::setPollInterval(int ms) { m_timer.setInterval(ms); }

void ScanWatcher::setScreenOpen(bool open)
{
    m_screenOpen = open;
    reevaluate();
}

bool ScanWatcher::running() const { return m_timer.isActive(); }

// Placeholder until polling is built: never starts.
void ScanWatcher::reevaluate() { }

QCoro::Task<void> ScanWatcher::pollScans() { co_return; }

QString ScanWatcher::fullName(const Json& participant)
{
    // A value that isn't a string counts as empty too. With only `lastName` "Berg" the join gives
    // " Berg", and the trim makes it "Berg".
    auto member = [&](const char* key) {
        const auto it = participant.find(key);
        return it != participant.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    return (member("firstName") + QLatin1Char(' ') + member("lastName")).trimmed();
}

} // namespace tessaly
