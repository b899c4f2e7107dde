/*
 * Reads, writes and deletes secrets in the system's credential store without making the caller
 * wait: a future is returned at once. Each request becomes a keychain job queued to one
 * process-wide thread, with a timer beside it in the caller's thread. Both share one pending
 * promise; whichever reports first settles it, and the other is ignored. Errors, time-outs
 * included, reach the caller as an exception in the future.
 */
#include "CredentialService.h"

#include "Error.h"

#include <QPromise>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>
#include <mutex>

namespace tessaly {


namespace {

// Settles a promise once: by the job's answer (keyring thread) or by the time-out (caller's
// thread), whichever comes first.
template <typename T>
class Pending {
public:
    QFuture<T> future() { return m_promise.future(); }

    template <typename Fill>
    void settle(Fill fill)
    {
        // Held while `fill` runs, so a rival waits and then finds the promise settled. `fill` must
        // not call settle() itself, as the mutex is not recursive.
        std::lock_guard lock(m_mutex);
        if (m_settled)
            return;
        m_settled = true;
        m_promise.start();
        try {
            // `fill` reports failure by throwing; finish() follows either way, so whoever waits on
            // the future wakes.
            fill(m_promise);
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

private:
    std::mutex m_mutex;
    bool m_settled = false;
    QPromise<T> m_promise;
};

QString describe(const QKeychain::Job& job)
{
    return QStringLiteral("Credential store error: %1").arg(job.errorString());
}

} // namespace

namespace {
// One keyring thread for the whole process: the keyring library binds its connection to the
// thread that first used it, so every job runs there. It lives until the process ends.
QObject* keyringThreadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("credential store"));
        auto* object = new QObject;
        // Calls queued to this object run in the event loop of the thread it is moved to, which is
        // what brings the jobs there.
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}
} // namespace

CredentialService::CredentialService(QString serviceName, std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds unlockTimeout, QObject* parent)
    : QObject(parent)
    , m_workerContext(keyringThreadContext())
    , m_serviceName(std::move(serviceName))
    , m_timeout(timeout)
    , m_unlockTimeout(unlockTimeout)
{
}

// The timers are children and go with the service, so a request still open then has no time-out
// left and settles only when its job finishes.
CredentialService::~CredentialService() = default;

namespace {

template <typename T, typename JobType, typename OnDone>
QFuture<T> runJob(QObject* workerContext, std::function<JobType*()> makeJob, std::chrono::milliseconds timeout,
                  QObject* caller, OnDone onDone)
{
    auto pending = std::make_shared<Pending<T>>();
    QFuture<T> future = pending->future();

    // As a child of `caller`, the timer has to be created in that object's thread, and needs an
    // event loop there to fire.
    auto* timer = new QTimer(caller);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, caller, [pending, timer, timeout] {
        timer->deleteLater();
        // The timer isn't stopped by the job's answer; firing later, it changes nothing here. If
        // it fires first, the job still runs on, so a write may take effect after its time-out was
        // reported.
        pending->settle([&](QPromise<T>&) {
            throw Error(QStringLiteral("Credential store did not answer within %1 seconds (is the keyring locked?)")
                            .arg(double(timeout.count()) / 1000.0));
        });
    });
    // Started before the job is queued, so time spent waiting behind other jobs counts too.
    timer->start(timeout);

    QMetaObject::invokeMethod(workerContext, [workerContext, makeJob, pending, onDone] {
        JobType* job = makeJob();
        job->setAutoDelete(true);
        // Fail rather than keep secrets as plain text where no secure store is available.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, workerContext, [pending, onDone](QKeychain::Job* done) {
            pending->settle([&](QPromise<T>& promise) { onDone(*static_cast<JobType*>(done), promise); });
        });
        job->start();
    });
    return future;
}

} // namespace

QFuture<std::optional<QString>> CredentialService::read(const QString& key, CredentialWait wait)
{
    // Copied because the lambda runs in another thread, perhaps after this object is gone.
    const QString service = m_serviceName;
    return runJob<std::optional<QString>, QKeychain::ReadPasswordJob>(
        m_workerContext,
        [service, key] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        },
        wait == CredentialWait::UnlockPrompt ? m_unlockTimeout : m_timeout, this,
        [](QKeychain::ReadPasswordJob& done, QPromise<std::optional<QString>>& promise) {
            // A missing entry is an answer, not a failure: the future holds nullopt and doesn't
            // throw.
            if (done.error() == QKeychain::EntryNotFound) {
                promise.addResult(std::nullopt);
                return;
            }
            if (done.error() != QKeychain::NoError)
                throw Error(describe(done));
            promise.addResult(done.textData());
        });
}

QFuture<void> CredentialService::store(const QString& key, const QString& secret)
{
    const QString service = m_serviceName;
    return runJob<void, QKeychain::WritePasswordJob>(
        m_workerContext,
        [service, key, secret] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(secret);
            return job;
        },
        m_timeout, this,
        [](QKeychain::WritePasswordJob& done, QPromise<void>&) {
            if (done.error() != QKeychain::NoError)
                throw Error(describe(done));
        });
}

QFuture<void> CredentialService::remove(const QString& key)
{
    const QString service = m_serviceName;
    return runJob<void, QKeychain::DeletePasswordJob>(
        m_workerContext,
        [service, key] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        },
        m_timeout, this,
        [](QKeychain::DeletePasswordJob& done, QPromise<void>&) {
            // An entry that is already gone counts as removed, so removing twice succeeds.
            if (done.error() != QKeychain::NoError && done.error() != QKeychain::EntryNotFound)
                throw Error(describe(done));
        });
}

} // namespace tessaly
