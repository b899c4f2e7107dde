#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>

namespace tessaly::badge {

class PdfFont;

// The two badge fonts, compiled into the program.
extern const QString regularFontPath;
extern const QString boldFontPath;

// The bytes of a font file, read once per process: every request for a path, also one made
// while the first read is still under way, shares that read and its outcome (failures too).
// Fails with "Failed to load font <path>: not found" when the file does not exist.
QFuture<QByteArray> loadFontBytes(const QString& path);

// The font of a path, parsed and prepared once per process on top of loadFontBytes.
QFuture<std::shared_ptr<const PdfFont>> loadBadgeFont(const QString& path);

// A picture file: its bytes and "png" or "jpg".
struct LoadedImage {
    QByteArray bytes;
    QString format;
};

// Largest picture file that is downloaded or decoded from a data: URL.
inline constexpr qint64 maxPictureBytes = 20LL * 1024 * 1024;

// Loads one picture: a strict "data:<type>;base64,<payload>" URL, or an HTTP GET without
// cookies or credentials (https://, or http:// to localhost only). Nothing when the URL is
// empty, refused, fails, answers with an error status or is neither PNG nor JPEG.
// Must run on the thread that owns the application object.
QCoro::Task<std::optional<LoadedImage>> loadImage(QString url);

// loadImage once per URL text and process; later requests share the pending or finished load.
QFuture<std::optional<LoadedImage>> loadImageCached(const QString& url);

} // namespace tessaly::badge
