#pragma once

#include "badge/BadgeFormat.h"
#include "host/Json.h"
#include "state/BadgeSettings.h"

#include <QList>
#include <QSize>
#include <QString>

namespace tessaly::badge {

struct BadgeTemplateInfo {
    QString id; // the badge settings' templateId
    QString name;
    QString description;
};

// The templates the settings screen offers, in order.
const QList<BadgeTemplateInfo>& badgeTemplateCatalogue();

// The sample participant and event of the settings preview. Their pictures are data: URLs of
// small pictures compiled into the program, so the preview needs no network.
const Json& previewSampleParticipant();
const Json& previewSampleEvent();

// The preview box: `width` pixels wide and as high as the page's proportions say (turned when
// the page is rotated). The page is that of a built badge (BadgeDocument::pageSizeMm), which on
// continuous stock may be longer than its usual 1.6 × the width.
QSize previewBoxSize(PageSizeMm page, bool rotate, int width = 350);
// Before a badge is built: the label size from the settings, continuous stock at 1.6 × the width.
QSize previewBoxSize(const BadgeSettings& settings, int width = 350);

} // namespace tessaly::badge
