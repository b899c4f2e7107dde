#include "CredentialService.h"

#include "Error.h"

#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace tessaly {

namespace {

// Settles a promise once: by the job's answer or by the time-out, whichever comes first.
template <typename T>
struct Pending {
    QPromise<T> promise;
    bool settled = false;

    template <typename Fill>
    void settle(Fill fill)
    {
        if (settled)
            return;
        settled = true;
        promise.start();
        try {
            fill(promise);
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }
};

QString describe(const QKeychain::Job& job)
{
    return QStringLiteral("Credential store error: %1").arg(job.errorString());
}

template <typename T, typename JobType, typename OnDone>
QFuture<T> runJob(JobType* job, std::chrono::milliseconds timeout, QObject* context, OnDone onDone)
{
    auto pending = std::make_shared<Pending<T>>();
    QFuture<T> future = pending->promise.future();
    job->setAutoDelete(true);
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [pending, timer, timeout] {
        timer->deleteLater();
        pending->settle([&](QPromise<T>&) {
            throw Error(QStringLiteral("Credential store did not answer within %1 seconds (is the keyring locked?)")
                            .arg(timeout.count() / 1000.0));
        });
    });
    // A failing job can report "finished" more than once: the timer may already be gone.
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [pending, timer = QPointer<QTimer>(timer), onDone](QKeychain::Job* done) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        pending->settle([&](QPromise<T>& promise) { onDone(*static_cast<JobType*>(done), promise); });
    });
    timer->start(timeout);
    job->start();
    return future;
}

} // namespace

CredentialService::CredentialService(QString serviceName, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_timeout(timeout)
{
}

QFuture<std::optional<QString>> CredentialService::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(key);
    job->setInsecureFallback(false);
    return runJob<std::optional<QString>>(
        job, m_timeout, this, [](QKeychain::ReadPasswordJob& done, QPromise<std::optional<QString>>& promise) {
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
    auto* job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setTextData(secret);
    return runJob<void>(job, m_timeout, this, [](QKeychain::WritePasswordJob& done, QPromise<void>&) {
        if (done.error() != QKeychain::NoError)
            throw Error(describe(done));
    });
}

QFuture<void> CredentialService::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(key);
    job->setInsecureFallback(false);
    return runJob<void>(job, m_timeout, this, [](QKeychain::DeletePasswordJob& done, QPromise<void>&) {
        if (done.error() != QKeychain::NoError && done.error() != QKeychain::EntryNotFound)
            throw Error(describe(done));
    });
}

} // namespace tessaly
