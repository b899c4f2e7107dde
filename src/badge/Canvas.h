#pragma once

#include <memory>
#include <QString>

namespace tessaly::badge {

class PdfFont;
class PdfImage;

// A DeviceRGB colour, each channel a fraction from 0 to 1.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const Rgb&) const = default;
};

// The page operations the badge templates draw with. Coordinates are PDF user space:
// points, origin at the lower-left corner, y upwards. The PDF page implements it; tests
// record the calls.
class BadgeCanvas {
public:
    virtual ~BadgeCanvas() = default;

    // A filled rectangle without border; (x, y) is its lower-left corner.
    virtual void fillRect(double x, double y, double width, double height, Rgb colour) = 0;
    virtual void strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour) = 0;
    // One line of text; (x, y) is the left end of its baseline.
    virtual void drawText(const QString& text, double x, double y, double size,
        const std::shared_ptr<const PdfFont>& font, Rgb colour)
        = 0;
    // The image stretched to the box whose lower-left corner is (x, y).
    virtual void drawImage(
        const std::shared_ptr<const PdfImage>& image, double x, double y, double width, double height)
        = 0;
};

} // namespace tessaly::badge
