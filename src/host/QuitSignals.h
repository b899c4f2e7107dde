#pragma once

#include <QObject>

class QSocketNotifier;

namespace tessaly {

// Ends the event loop on SIGTERM, SIGINT and SIGHUP as closing the window does, so that what
// follows the loop (the clean-exit mark among it) runs as after a closed window. The signal
// handler only writes the signal's number to a socket; the event loop reads it on its own
// thread and quits there. A second signal of the same kind, while the first is being handled,
// ends the process the system's way.
//
// One per process; the handlers are put back to the system's when it is destroyed.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // The signal the loop was ended on; 0: none yet.
    int received() const { return m_received; }

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};

} // namespace tessaly
