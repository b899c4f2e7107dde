#pragma once

#include <QCoroTask>
#include <QObject>

namespace tessaly {

class AppStore;

// What the window shows while the application starts: a loading indicator until the stored
// settings, onboarding state and language have been read.
class AppShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    explicit AppShell(AppStore& store, QObject* parent = nullptr);

    bool loading() const { return m_loading; }

    // The start-up loads, in order: badge settings, onboarding state, language. A load that
    // fails is logged; the field keeps its initial value and the start goes on.
    QCoro::Task<void> start();

Q_SIGNALS:
    void loadingChanged();

private:
    AppStore& m_store;
    bool m_loading = true;
};

} // namespace tessaly
