#include "QuitSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly {

Q_LOGGING_CATEGORY(lcQuitSignals, "tessaly.app")

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The socket pair: the handler writes to [0], the event loop reads [1].
int g_sockets[2] = {-1, -1};

extern "C" void onSignal(int signal)
{
    // Only what is safe in a signal handler: one write, errno left as it was.
    const int saved = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &number, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(g_sockets[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_sockets) != 0) {
        qCWarning(lcQuitSignals, "termination signals not handled: %s", std::strerror(errno));
        g_sockets[0] = g_sockets[1] = -1;
        return;
    }
    ::fcntl(g_sockets[0], F_SETFL, ::fcntl(g_sockets[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Back to the system's handling once caught: a second signal ends a process that hangs.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void QuitSignals::readSignal()
{
    char number = 0;
    if (::read(g_sockets[1], &number, 1) != 1)
        return;
    m_received = number;
    qCInfo(lcQuitSignals, "ending on signal %d, as when the window is closed", m_received);
    QCoreApplication::quit();
}

} // namespace tessaly
