// A document of several pages: the pages share its fonts and pictures (each font embedded once,
// cut to the glyphs of every page; a picture drawn on two pages is one object), and each page
// draws in two independent readers as the same drawing does alone in a one-page document.

#include "badge/PdfDocument.h"
#include "badge/PdfImage.h"
#include "BadgeFonts.h"
#include "support/RunProgram.h"

#include <QBuffer>
#include <QImage>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <set>

using namespace tessaly::badge;

namespace {

// A picture with soft edges, so that it is an image and a soft mask.
std::shared_ptr<const PdfImage> roundPicture()
{
    QImage image(48, 48, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = (x - 24) * (x - 24) + (y - 24) * (y - 24) < 400 ? 255 : 0;
            image.setPixel(x, y, qRgba(x * 5, 90, y * 5, alpha));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return PdfImage::fromPng(png);
}

struct PageDrawing {
    double width;
    double height;
    int rotation;
    QString badgeText; // in the badge font
    QString otherText; // in fallback fonts; empty for none
    bool picture;
    std::size_t fonts; // the badge fonts and the fallback fonts the page names
};

// Chinese text on pages 1 and 3 with different characters: the fallback font's subset (its
// glyphs numbered anew) must hold both. Page 2 names no renumbered glyph, so its content is
// compressed as soon as page 3 begins.
const PageDrawing pages[] = {
    {200, 120, 0, QStringLiteral("First page"), QStringLiteral("小明"), true, 3},
    {150, 150, 90, QStringLiteral("Second page"), QString(), false, 2},
    {220, 130, 0, QStringLiteral("Third page"), QStringLiteral("王 محمد"), true, 4},
};

} // namespace

class TstPdfDocument : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::shared_ptr<const PdfFont> regular;
    std::shared_ptr<const PdfFont> bold;
    std::shared_ptr<const PdfImage> picture;

    void draw(BadgeCanvas& page, const PageDrawing& drawing)
    {
        page.fillRect(0, drawing.height - 12, drawing.width, 12, Rgb {0.1, 0.4, 0.7});
        page.drawText(drawing.badgeText, 10, drawing.height - 40, 16, bold, Rgb {});
        page.drawText(
            QStringLiteral("page text %1").arg(drawing.badgeText.size()), 10, 20, 9, regular, Rgb {});
        if (!drawing.otherText.isEmpty())
            page.drawText(drawing.otherText, 10, drawing.height - 70, 18, regular, Rgb {0.6, 0, 0});
        if (drawing.picture)
            page.drawImage(picture, drawing.width - 60, 20, 48, 48);
    }

    QString save(const QByteArray& pdf, const QString& name)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        return file.fileName();
    }

    QByteArray threePages()
    {
        PdfDocument document;
        for (const PageDrawing& drawing : pages) {
            PdfPage& page = document.addPage(drawing.width, drawing.height);
            page.setRotation(drawing.rotation);
            draw(page, drawing);
        }
        return document.save();
    }

    // One page as a document of its own, through the one-page interface a badge uses.
    QByteArray onePage(const PageDrawing& drawing)
    {
        PdfDocument document(drawing.width, drawing.height);
        document.setRotation(drawing.rotation);
        draw(document, drawing);
        return document.save();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* program : {"pdftoppm", "gs", "pdftotext", "pdffonts"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed").arg(QLatin1String(program))));
        }
        QVERIFY(dir.isValid());
        regular = badgeFont(regularFontPath);
        bold = badgeFont(boldFontPath);
        picture = roundPicture();
        QVERIFY(picture->hasSoftMask());
    }

    // Every font and picture is one object that the pages name; each page keeps its own size,
    // rotation and resources.
    void pagesShareFontsAndPictures()
    {
        const QByteArray pdf = threePages();
        QPDF document;
        document.processMemoryFile("pages.pdf", pdf.constData(), std::size_t(pdf.size()));
        const std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(document).getAllPages();
        QCOMPARE(all.size(), std::size(pages));

        std::map<std::string, QPDFObjGen> fontObjects; // resource name -> object, on every page
        std::set<QPDFObjGen> pictureObjects;
        for (std::size_t i = 0; i < all.size(); ++i) {
            QPDFObjectHandle page = all[i].getObjectHandle();
            QPDFObjectHandle box = page.getKey("/MediaBox");
            QCOMPARE(box.getArrayItem(2).getNumericValue(), pages[i].width);
            QCOMPARE(box.getArrayItem(3).getNumericValue(), pages[i].height);
            QCOMPARE(
                page.hasKey("/Rotate") ? page.getKey("/Rotate").getIntValueAsInt() : 0, pages[i].rotation);
            QPDFObjectHandle fonts = page.getKey("/Resources").getKey("/Font");
            QCOMPARE(fonts.getKeys().size(), pages[i].fonts);
            for (const std::string& name : fonts.getKeys()) {
                const auto [it, added] = fontObjects.emplace(name, fonts.getKey(name).getObjGen());
                QVERIFY2(added || it->second == fonts.getKey(name).getObjGen(), name.c_str());
            }
            QPDFObjectHandle xObjects = page.getKey("/Resources").getKey("/XObject");
            QCOMPARE(xObjects.isDictionary(), pages[i].picture);
            if (xObjects.isDictionary()) {
                QCOMPARE(xObjects.getKeys().size(), std::size_t(1));
                pictureObjects.insert(xObjects.getKey(*xObjects.getKeys().begin()).getObjGen());
            }
        }
        QCOMPARE(pictureObjects.size(), std::size_t(1));

        // In the whole file: the picture and its mask once, each font once.
        int images = 0;
        int type0Fonts = 0;
        for (QPDFObjectHandle object : document.getAllObjects()) {
            QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
            if (!dictionary.isDictionary())
                continue;
            if (dictionary.getKey("/Subtype").isNameAndEquals("/Image"))
                ++images;
            if (dictionary.getKey("/Subtype").isNameAndEquals("/Type0"))
                ++type0Fonts;
        }
        QCOMPARE(images, 2);
        QCOMPARE(type0Fonts, int(fontObjects.size()));

        // Readers list each font once: the two badge fonts, the Chinese and the Arabic fallback.
        const QString path = save(pdf, QStringLiteral("shared.pdf"));
        QStringList names;
        const QList<QByteArray> rows
            = tessaly::test::runProgram(QStringLiteral("pdffonts"), {path}).split('\n');
        for (qsizetype row = 2; row < rows.size(); ++row) { // below the two header lines
            if (!rows[row].trimmed().isEmpty())
                names << QString::fromLatin1(rows[row].split(' ').first());
        }
        QCOMPARE(names.size(), 4);
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        static const QRegularExpression subsetName(QStringLiteral("^[A-Z]{6}\\+"));
        for (const QString& name : names)
            QVERIFY2(subsetName.match(name).hasMatch(), qPrintable(name));
    }

    // Each page gives its own text back and draws as the same drawing alone, in poppler and in
    // Ghostscript: the shared subsets hold the glyphs of every page.
    void eachPageDrawsAsAlone()
    {
        const QString path = save(threePages(), QStringLiteral("three.pdf"));
        for (std::size_t i = 0; i < std::size(pages); ++i) {
            const QString number = QString::number(i + 1);
            const QString alone = save(onePage(pages[i]), QStringLiteral("page%1.pdf").arg(number));

            const QString text = QString::fromUtf8(tessaly::test::runProgram(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), number, QStringLiteral("-l"), number, QStringLiteral("-enc"),
                    QStringLiteral("UTF-8"), path, QStringLiteral("-")}));
            for (std::size_t other = 0; other < std::size(pages); ++other)
                QCOMPARE(text.contains(pages[other].badgeText), other == i);
            for (const QString& word : pages[i].otherText.split(u' ', Qt::SkipEmptyParts))
                QVERIFY2(text.contains(word), qPrintable(word));

            auto poppler = [&](const QString& file, const QString& page) {
                return tessaly::test::runProgram(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), page,
                        QStringLiteral("-l"), page, file});
            };
            auto ghostscript = [&](const QString& file, const QString& page) {
                return tessaly::test::runProgram(QStringLiteral("gs"),
                    {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                        QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ppmraw"),
                        QStringLiteral("-r150"), QStringLiteral("-dTextAlphaBits=4"),
                        QStringLiteral("-dGraphicsAlphaBits=4"), QStringLiteral("-dFirstPage=") + page,
                        QStringLiteral("-dLastPage=") + page, QStringLiteral("-sOutputFile=-"), file});
            };
            const QByteArray popplerPage = poppler(path, number);
            const QByteArray gsPage = ghostscript(path, number);
            QVERIFY(!popplerPage.isEmpty() && !gsPage.isEmpty());
            QVERIFY2(popplerPage == poppler(alone, QStringLiteral("1")), qPrintable(number));
            const QByteArray gsAlone = ghostscript(alone, QStringLiteral("1"));
            QCOMPARE(gsAlone.size(), gsPage.size());
            qsizetype differing = 0;
            for (qsizetype at = 0; at < gsPage.size(); ++at)
                differing += gsPage[at] != gsAlone[at];
            QVERIFY2(differing == 0,
                qPrintable(QStringLiteral("page %1: %2 of %3 bytes differ")
                               .arg(number)
                               .arg(differing)
                               .arg(gsPage.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TstPdfDocument)
#include "tst_pdfdocument.moc"
