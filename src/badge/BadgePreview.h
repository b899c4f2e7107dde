#pragma once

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

// The preview box: `width` pixels wide and as high as the label's proportions say (turned when
// the page is rotated).
QSize previewBoxSize(const BadgeSettings& settings, int width = 350);

} // namespace tessaly::badge
