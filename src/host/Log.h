#pragma once

namespace tessaly::log {

// From here on debug and info output is discarded; warnings and errors go to standard error,
// one line each, naming their context (the logging category) first.
void install();

} // namespace tessaly::log
