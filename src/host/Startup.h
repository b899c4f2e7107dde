#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaly::startup {

inline constexpr int kFatalExitStatus = 101;
inline constexpr size_t kStartupThreadStackBytes = 8 * 1024 * 1024;

// Writes `line` to standard error and ends the process with status 101.
[[noreturn]] void fatal(const QString& line);

// Runs `work` on a thread with an 8 MiB stack and waits for it. A failure to create the thread
// is fatal; an exception thrown by `work` is rethrown on the calling thread.
void runOnStartupThread(const std::function<void()>& work);

// Why a window cannot be shown with the platform Qt will choose (from `-platform`/`--platform`
// in `arguments`, else QT_QPA_PLATFORM): a display server platform (the default, xcb, wayland)
// without DISPLAY or WAYLAND_DISPLAY. Nullopt when nothing speaks against starting.
std::optional<QString> missingDisplay(const QStringList& arguments, const QProcessEnvironment& environment);

// While the GUI application object is being made, Qt ends the process with abort() when no
// platform plugin can start (an unreachable display). Between these two calls such a fatal
// message ends the process through fatal() instead, naming the cause (the messages Qt gave
// before it); other messages are held and written to standard error by the second call.
void guardGuiCreation();
void endGuiCreationGuard();

} // namespace tessaly::startup
