#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <QByteArray>
#include <QString>
#include <vector>

namespace tessaly::badge {

class PdfFont;
class PdfImage;

// The fonts and pictures of a document, each named once for all of its pages: a font is
// embedded once with the glyphs of every page, a picture is one object however often drawn.
class PdfResources {
public:
    struct Font {
        std::shared_ptr<const PdfFont> font;
        QByteArray name; // "/F1", "/F2", … in order of first use
        std::map<std::uint16_t, std::uint16_t> widths; // every glyph drawn, font units
        std::map<std::uint16_t, QString> unicode; // the characters a glyph was first drawn for
    };
    struct Image {
        std::shared_ptr<const PdfImage> image;
        QByteArray name; // "/Im1", …
    };

    // The index of the font's (the picture's) entry, made at its first use.
    std::size_t addFont(const std::shared_ptr<const PdfFont>& font)
    {
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            if (m_fonts[i].font == font)
                return i;
        }
        m_fonts.push_back(Font {font, "/F" + QByteArray::number(m_fonts.size() + 1), {}, {}});
        return m_fonts.size() - 1;
    }
    std::size_t addImage(const std::shared_ptr<const PdfImage>& image)
    {
        for (std::size_t i = 0; i < m_images.size(); ++i) {
            if (m_images[i].image == image)
                return i;
        }
        m_images.push_back(Image {image, "/Im" + QByteArray::number(m_images.size() + 1)});
        return m_images.size() - 1;
    }

    Font& font(std::size_t index) { return m_fonts[index]; }
    const std::vector<Font>& fonts() const { return m_fonts; }
    const std::vector<Image>& images() const { return m_images; }

private:
    std::vector<Font> m_fonts;
    std::vector<Image> m_images;
};

} // namespace tessaly::badge
