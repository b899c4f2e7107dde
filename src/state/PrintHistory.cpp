#include "PrintHistory.h"

#include "OfflineCache.h"

namespace tessaly {

PrintHistory::PrintHistory(CacheDatabase& cache, QString name)
    : m_cache(cache)
    , m_file(cache.database(), std::move(name), cache.name())
    , m_rows(m_file)
    , m_scanWatch(m_file)
{
    // Opened before the cache checks its own file: rows an older version kept there move out
    // before a damaged cache file is moved aside.
    m_cache.setHistory(&m_file);
}

PrintHistory::~PrintHistory()
{
    if (m_cache.history() == &m_file)
        m_cache.setHistory(nullptr);
}

DiskWriteReporter* PrintHistory::writeReporter() const
{
    return m_cache.writeReporter();
}

} // namespace tessaly
