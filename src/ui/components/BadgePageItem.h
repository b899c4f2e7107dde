#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tessaly {

// Paints a rendered badge page, scaled to the item's size (the page is made at the box's size,
// so normally nothing is scaled).
class BadgePageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(BadgePage)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    // Corners are cut round to this radius (the box's own).
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit BadgePageItem(QQuickItem* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void imageChanged();
    void radiusChanged();

private:
    QImage m_image;
    qreal m_radius = 0;
};

} // namespace tessaly
