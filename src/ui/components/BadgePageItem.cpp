/*
 * Paints an image as a rounded, antialiased rectangle. The setters store the value, signal it and
 * request a repaint, and paint() works from the stored image and radius.
 */
#include "BadgePageItem.h"

#include <QPainter>

namespace tessaly {

BadgePageItem::BadgePageItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BadgePageItem::setImage(const QImage& image)
{
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void BadgePageItem::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void BadgePageItem::paint(QPainter* painter)
{
    // Drawn as a rounded shape filled with the page: clip paths are not antialiased.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QRectF box = boundingRect();
    if (m_image.isNull()) {
        painter->setBrush(Qt::white);
    } else {
        QImage page = m_image;
        if (page.deviceIndependentSize() != box.size()) {
            const qreal ratio = m_image.devicePixelRatio();
            // The target is in device pixels: a 350 x 200 box at ratio 2 needs 700 x 400, and the
            // ratio set below makes it measure 350 x 200 again.
            page = m_image.scaled(
                (box.size() * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            page.setDevicePixelRatio(ratio);
        }
        painter->setBrush(QBrush(page));
    }
    painter->drawRoundedRect(box, m_radius, m_radius);
}

} // namespace tessaly
