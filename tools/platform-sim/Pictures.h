#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly::sim {

// A small picture generated from its name, the same every time: "*.png" as PNG, "*.jpg" or
// "*.jpeg" as JPEG. Names starting with "person-" look like a portrait, others like a logo.
// Empty for any other extension.
QByteArray generatePicture(const QString& name);

// The picture as a "data:" address.
QString pictureDataUrl(const QString& name);

} // namespace tessaly::sim
