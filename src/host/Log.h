#pragma once

#include <QString>

namespace tessaly::log {

// From here on every message its logging category lets through goes to standard error, one
// line each, naming its context (the category) first. Debug and info are off unless
// QT_LOGGING_RULES turns them on ("tessaly.*.debug=true"); warnings and errors are on unless it
// turns them off. Tokens and passwords never reach the output, whatever is switched on.
void install();

// `message` with the values of tokens, passwords and authorization headers replaced by "***".
QString withoutSecrets(const QString& message);

} // namespace tessaly::log
