#pragma once

#include <QString>

#include <functional>

namespace tessaly::startup {

inline constexpr int kFatalExitStatus = 101;
inline constexpr size_t kStartupThreadStackBytes = 8 * 1024 * 1024;

// Writes `line` to standard error and ends the process with status 101.
[[noreturn]] void fatal(const QString& line);

// Runs `work` on a thread with an 8 MiB stack and waits for it. A failure to create the thread
// is fatal; an exception thrown by `work` is rethrown on the calling thread.
void runOnStartupThread(const std::function<void()>& work);

} // namespace tessaly::startup
