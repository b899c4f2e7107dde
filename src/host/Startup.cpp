#include "Startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tessaly::startup {

void fatal(const QString& line)
{
    const QByteArray text = line.simplified().toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    std::exit(kFatalExitStatus);
}

namespace {
struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
};

void* runJob(void* arg)
{
    auto* job = static_cast<Job*>(arg);
    try {
        (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}
} // namespace

void runOnStartupThread(const std::function<void()>& work)
{
    Job job{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, kStartupThreadStackBytes);
    pthread_t thread;
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, runJob, &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        fatal(QStringLiteral("error: failed to create a start-up thread with an 8 MiB stack: %1")
                  .arg(QString::fromUtf8(std::strerror(rc))));
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace tessaly::startup
