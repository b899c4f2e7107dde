#pragma once

#include <QCoroTask>
#include <QObject>

namespace tessaly {

class AppStore;
class CacheDatabase;

// What the window shows while the application starts: a loading indicator until the stored
// settings, onboarding state and language have been read.
class AppShell : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    // `cache` may be null (no offline cache).
    AppShell(AppStore& store, CacheDatabase* cache, QObject* parent = nullptr);

    bool loading() const { return m_loading; }

    // The start-up sequence, in order: open the offline cache, then load badge settings,
    // onboarding state and language. A step that fails is logged; the start goes on.
    QCoro::Task<void> start();

Q_SIGNALS:
    void loadingChanged();

private:
    AppStore& m_store;
    CacheDatabase* m_cache;
    bool m_loading = true;
};

} // namespace tessaly
