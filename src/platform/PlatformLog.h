/*
 * Declares the logging category lcPlatform for code under the platform directory.
 */
#pragma once

#include <QLoggingCategory>

namespace tessaly {
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
}
