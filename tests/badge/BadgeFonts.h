#pragma once

#include "badge/BadgeResources.h"
#include "badge/BlockingWait.h"
#include "badge/PdfFont.h"

#include <QCoroFuture>
#include <QCoroTask>

// The two badge fonts, loaded as the builder loads them.
inline std::shared_ptr<const tessaly::badge::PdfFont> badgeFont(const QString& path)
{
    return tessaly::badge::waitForResult(qCoro(tessaly::badge::loadBadgeFont(path)).waitForFinished());
}
