/*
 * Declares the logging category shared by the badge sources.
 */
#pragma once

#include <QLoggingCategory>

namespace tessaly::badge {
Q_DECLARE_LOGGING_CATEGORY(lcBadge)
} // namespace tessaly::badge
