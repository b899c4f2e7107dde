/*
 * Draws small placeholder pictures whose colours and shape are derived from a hash of the name, so
 * the same name gives the same drawing without any stored image. generatePicture() picks format
 * and size from the name, paints either a head and shoulders or a logo, and encodes the result in
 * memory. pictureDataUrl() wraps those bytes in a data address.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace tessaly::sim {

namespace {

quint32 fnv1a(const QByteArray& bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte above 127 would otherwise be widened with
        // its sign and change the upper bits of the hash. The multiplication wraps at 32 bits on
        // purpose.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

QByteArray generatePicture(const QString& name)
{
    const QString lower = name.toLower();
    const char* format = lower.endsWith(QLatin1String(".png")) ? "PNG"
        : (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) ? "JPEG"
                                                                                              : nullptr;
    if (!format)
        return {};

    // Hashes the name as given, not in lower case, so spellings that differ in case get different
    // pictures.
    const quint32 hash = fnv1a(name.toUtf8());
    // Hue runs from 0 to 359, saturation from 140 to 219 and brightness from 170 to 229. A hash of
    // 1000 gives hue 280, saturation 141 and brightness 170, and its accent below gets hue 2 + 150
    // = 152.
    const QColor base = QColor::fromHsv(int(hash % 360), 140 + int((hash >> 9) % 80), 170 + int((hash >> 17) % 60));
    const QColor accent = QColor::fromHsv(int((hash / 360 + 150) % 360), 90, 245);

    const bool portrait = lower.startsWith(QLatin1String("person-"));
    const QSize size = lower.contains(QLatin1String("cover")) ? QSize(320, 180) : QSize(160, 160);
    // PNG logos keep a transparent background, as real logos often have.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // JPEG has no transparency, so it is filled with the base colour; the rounded shape drawn
    // later in that same colour is then visible only in a PNG.
    image.fill(portrait || qstrcmp(format, "JPEG") == 0 ? base : QColor(Qt::transparent));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (portrait) {
        painter.setBrush(accent);
        // The coordinates are made for the 160 by 160 square: the head spans 32 to 92 from the
        // top, and the lower half of the shoulders falls outside the picture.
        painter.drawEllipse(QPointF(80, 62), 30, 30);
        painter.drawEllipse(QPointF(80, 160), 58, 50);
    } else {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(8, 8), QSizeF(size) - QSizeF(16, 16)), 24, 24);
        painter.setBrush(base);
        painter.drawPath(shape);
        painter.setBrush(accent);
        // 360 is a multiple of 3, so the shape follows from the hue: the hash 1000 above has hue
        // 280 and gives kind 1, the triangle.
        const int kind = int(hash % 3);
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        if (kind == 0) {
            painter.drawEllipse(centre, 36, 36);
        } else if (kind == 1) {
            painter.drawPolygon(QPolygonF({centre + QPointF(0, -44), centre + QPointF(44, 36), centre + QPointF(-44, 36)}));
        } else {
            painter.drawRect(QRectF(centre - QPointF(34, 34), QSizeF(68, 68)));
        }
    }
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // 85 is the JPEG quality; -1 leaves the choice to the PNG writer.
    image.save(&buffer, format, qstrcmp(format, "JPEG") == 0 ? 85 : -1);
    return bytes;
}

QString pictureDataUrl(const QString& name)
{
    const QByteArray bytes = generatePicture(name);
    const QString type = name.toLower().endsWith(QLatin1String(".png")) ? QStringLiteral("image/png")
                                                                        : QStringLiteral("image/jpeg");
    return QStringLiteral("data:%1;base64,%2").arg(type, QString::fromLatin1(bytes.toBase64()));
}

} // namespace tessaly::sim
