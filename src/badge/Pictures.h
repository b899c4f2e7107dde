#pragma once

#include "host/Error.h"

#include <QByteArray>
#include <QString>

namespace tessaly::badge {

// Reduces a PNG or JPEG picture (recognised by its content, whatever `format` says) to pure
// black and white: a pixel whose channel mean (R + G + B) / 3 is above 128 turns white, any
// other black; alpha is kept. Returns PNG bytes. Throws Error when the picture cannot be decoded.
QByteArray toBlackAndWhitePng(const QByteArray& bytes, const QString& format);

// The text does not fit in any QR version.
class QrTooLongError : public Error {
public:
    using Error::Error;
};

// The QR code of `text` (error correction M, smallest version, no quiet zone) as a 512 × 512
// PNG of black and white pixels. Throws QrTooLongError when the text is too long for any QR
// version, Error when the picture can't be made.
QByteArray makeQrPng(const QString& text);

} // namespace tessaly::badge
