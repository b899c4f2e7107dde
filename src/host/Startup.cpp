/*
 * Covers the steps around start-up: running work on a thread with a chosen stack size, telling
 * beforehand that no display is available, and catching the fatal message Qt gives when no
 * platform plugin starts. A thread that cannot be made and a fatal Qt message end the process,
 * while missingDisplay() returns its reason and leaves the decision to the caller. The two guard
 * calls share the held messages and swap Qt's message handler, so they belong as a pair around the
 * making of the application object.
 */
#include "Startup.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tessaly::startup {

namespace {
void writeFatalLine(const QString& line)
{
    // Line breaks and runs of spaces become single spaces, so a message of several lines still
    // comes out as one.
    const QByteArray text = line.simplified().toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}
} // namespace

void fatal(const QString& line)
{
    writeFatalLine(line);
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
        // An exception leaving a thread's start function would terminate the process, so it is
        // carried back in the job instead.
        job->error = std::current_exception();
    }
    return nullptr;
}
} // namespace

void runOnStartupThread(const std::function<void()>& work)
{
    // Lives in this stack frame while the other thread uses it, which is sound only because of the
    // join before returning.
    Job job{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The pthread calls return their error number and do not set errno, hence strerror(rc) below.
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

namespace {
// Platforms that draw without a display server.
bool needsNoDisplayServer(const QString& platform)
{
    static const QStringList headless {QStringLiteral("offscreen"), QStringLiteral("minimal"),
        QStringLiteral("minimalegl"), QStringLiteral("vnc"), QStringLiteral("eglfs"),
        QStringLiteral("linuxfb"), QStringLiteral("vkkhrdisplay")};
    // Options after a colon are cut off: "vnc:port=5901" is looked up as "vnc".
    return headless.contains(platform.section(QLatin1Char(':'), 0, 0).trimmed());
}
} // namespace

std::optional<QString> missingDisplay(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QString requested = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // Starts past the program name and stops before a trailing "-platform" without a value. The
    // last one wins: "-platform xcb -platform offscreen" leaves "offscreen".
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-platform") || arguments[i] == QLatin1String("--platform"))
            requested = arguments[i + 1];
    }
    // A list ("wayland;xcb") is tried in order: one platform that needs no display is enough.
    const QStringList platforms = requested.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With no platform requested the list is empty and the display variables decide.
    if (std::any_of(platforms.begin(), platforms.end(), needsNoDisplayServer))
        return std::nullopt;
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    return QStringLiteral("no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY is set "
                          "(QT_QPA_PLATFORM=offscreen runs without one)");
}

namespace {
QStringList& heldMessages()
{
    static QStringList messages;
    return messages;
}

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = context.category && qstrcmp(context.category, "default") != 0
        ? QStringLiteral("%1: %2").arg(QString::fromUtf8(context.category), message)
        : message;
    // Debug and info messages are dropped; warnings and critical ones are kept as possible causes.
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            heldMessages().append(line);
        return;
    }
    // Qt's own text goes on with advice for end users after its first sentence.
    QStringList cause = heldMessages();
    // With one held message "a" and the fatal text "b. c", the line ends in "a; b".
    cause.append(message.section(QLatin1Char('.'), 0, 0));
    writeFatalLine(
        QStringLiteral("error: the application could not be run: %1").arg(cause.join(QStringLiteral("; "))));
    // The application object is half made: run no exit handlers that could trip over it.
    std::_Exit(kFatalExitStatus);
}
} // namespace

void guardGuiCreation()
{
    heldMessages().clear();
    qInstallMessageHandler(guardHandler);
}

void endGuiCreationGuard()
{
    // Null brings back Qt's default handler, not one installed earlier, so a handler of the
    // program's own has to be installed after this call.
    qInstallMessageHandler(nullptr);
    for (const QString& line : std::as_const(heldMessages()))
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    heldMessages().clear();
}

} // namespace tessaly::startup
