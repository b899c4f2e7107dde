// The badge fonts embedded as subsets of the glyphs drawn: the same badge with the fonts whole
// and cut renders pixel for pixel alike in two independent readers and gives back the same
// text; the PDF shrinks to a size a print service handles quickly.

#include "badge/BadgeBuilder.h"
#include "badge/BlockingWait.h"
#include "badge/PdfDocument.h"
#include "support/RunProgram.h"

#include <algorithm>
#include <map>
#include <QBuffer>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// Encodes the picture in memory and returns it as a data URL such as "data:image/png;base64,...".
// The format selects Qt's encoder and the media type is only written into the URL, so callers must
// pass a matching pair.
QString dataUrl(const QImage& image, const char* format, const char* mediaType)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(mediaType))
        + QString::fromLatin1(bytes.toBase64());
}

// Red grows from left to right and green from top to bottom, so a mirrored, turned or cropped
// picture would look different. Integer division keeps the values in range: at width 400 the last
// column has red 399 * 255 / 400 = 254.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    return image;
}

// The worked example: a 62 mm continuous label with every element and every picture.
BadgeInput workedExample()
{
    BadgeInput input;
    input.participant = Json::parse(
        "{\"id\": 4711, \"firstName\": \"Alexandra\", \"lastName\": \"Morgan-Whitfield\", "
        "\"position\": \"Head of Innovation and Partnerships\", \"email\": \"alexandra.morgan@example.com\", "
        "\"company\": {\"name\": \"Northwind Laboratories\", \"type\": {\"id\": 5}}}");
    // Pictures are added after parsing, as data URLs. The company's logo sits in the participant's
    // JSON and the badge's own logo in a separate field, with different sizes and thus different
    // image data.
    input.participant["profilePicture"] = toStd(dataUrl(gradient(400, 400), "JPEG", "image/jpeg"));
    input.participant["company"]["logo"] = toStd(dataUrl(gradient(300, 100), "PNG", "image/png"));
    input.logo = dataUrl(gradient(240, 80), "PNG", "image/png");
    input.event
        = Json::parse("{\"name\": \"Innovation Summit 2026\", \"startTime\": \"2026-06-15T09:00:00+02:00\"}");
    input.config = BadgeConfig::allOn();
    input.platformUrl = QStringLiteral("https://events.example.org");
    input.mainColor = QStringLiteral("#e11d48");
    input.language = QStringLiteral("de");
    return input;
}

// The choice between whole and cut fonts is a setting shared by all builds, not an option of one
// build. It is set before the build starts, holds while the call blocks, and is switched off again
// afterwards so that a later build gets cut fonts.
QByteArray build(const BadgeInput& input, const QString& templateId, bool wholeFonts)
{
    embedBadgeFontsWhole(wholeFonts);
    BadgeBuildOptions options;
    options.templateId = templateId;
    QByteArray pdf = waitForResult(buildBadgePdf(input, options));
    embedBadgeFontsWhole(false);
    return pdf;
}

// What a reader takes from the page besides the font files: the content stream and, by font
// name without a subset tag, its widths and ToUnicode map.
struct PageText {
    QByteArray content;
    std::map<QByteArray, QByteArray> fonts; // name -> widths and ToUnicode map
    QStringList names; // the BaseFont names as written
};

// Decodes the stream first, so differences in compression do not count, and copies the bytes, as
// the buffer is released on return.
QByteArray streamData(QPDFObjectHandle stream)
{
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
}

PageText pageText(const QByteArray& pdf)
{
    QPDF document;
    document.processMemoryFile("badge.pdf", pdf.constData(), std::size_t(pdf.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle();
    PageText text;
    text.content = streamData(page.getKey("/Contents"));
    QPDFObjectHandle fonts = page.getKey("/Resources").getKey("/Font");
    // Matches the six letters and "+" of a subset name but not the slash before them:
    // "/ABCDEF+Name" becomes "/Name". Whole and cut fonts thus get the same key and can be
    // compared.
    static const QRegularExpression tag(QStringLiteral("(?<=^/)[A-Z]{6}\\+"));
    for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        const QString name = QString::fromStdString(font.getKey("/BaseFont").getName());
        text.names.append(name);
        QPDFObjectHandle cidFont = font.getKey("/DescendantFonts").getArrayItem(0);
        // Widths and character map are joined into one value, so that comparing the two maps
        // covers the font names, the widths and the text mapping at once.
        text.fonts[QString(name).remove(tag).toUtf8()]
            = QByteArray::fromStdString(cidFont.getKey("/W").unparse()) + "\n"
            + streamData(font.getKey("/ToUnicode"));
    }
    return text;
}

} // namespace

// The helpers stand outside the slots section, so Qt does not run them as tests.
class TstBadgeSubset : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString save(const QByteArray& pdf, const QString& name)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        return file.fileName();
    }

    // The page at 300 dpi as poppler and as Ghostscript draw it (raw PPM bytes each).
    QList<QByteArray> renders(const QString& path)
    {
        // The order matters: compareWholeAndCut takes entry 0 for pdftoppm and entry 1 for gs.
        // Both write the image to standard output, where -q keeps Ghostscript's own messages from
        // mixing with the pixels.
        return {
            test::runProgram(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), path}),
            test::runProgram(QStringLiteral("gs"),
                {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                    QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ppmraw"), QStringLiteral("-r300"),
                    QStringLiteral("-dTextAlphaBits=4"), QStringLiteral("-dGraphicsAlphaBits=4"),
                    QStringLiteral("-sOutputFile=-"), path})};
    }

    // Builds the badge twice, compares what the PDFs contain, then what two programs draw and what
    // text they give back. A failed check returns from this helper only, so tests call it as their
    // last step.
    void compareWholeAndCut(const BadgeInput& input, const QString& templateId, const QString& label)
    {
        const QByteArray whole = build(input, templateId, true);
        const QByteArray cut = build(input, templateId, false);
        QVERIFY(cut.size() < whole.size());
        // The same glyphs, widths and characters; each font of the cut badge a subset, named
        // with six capital letters and "+".
        const PageText before = pageText(whole);
        const PageText after = pageText(cut);
        // Equal content streams mean that cutting a font leaves its glyph codes as they were: a
        // renumbered glyph would change the codes on the page.
        QCOMPARE(after.content, before.content);
        QCOMPARE(after.fonts, before.fonts);
        static const QRegularExpression subsetName(QStringLiteral("^/[A-Z]{6}\\+\\S+$"));
        for (const QString& name : after.names)
            QVERIFY2(subsetName.match(name).hasMatch(), qPrintable(name));
        // At least one font of the first badge must lack the tag. Otherwise the switch had no
        // effect and two cut badges would be compared.
        QVERIFY(std::any_of(before.names.cbegin(), before.names.cend(),
            [](const QString& name) { return !subsetName.match(name).hasMatch(); }));

        const QString wholePath = save(whole, label + QStringLiteral("-whole.pdf"));
        const QString cutPath = save(cut, label + QStringLiteral("-cut.pdf"));
        const QList<QByteArray> wholeRenders = renders(wholePath);
        const QList<QByteArray> cutRenders = renders(cutPath);
        for (int reader = 0; reader < 2; ++reader) {
            const char* name = reader == 0 ? "pdftoppm" : "gs";
            // Two empty outputs would count as equal, so each program must have drawn something.
            QVERIFY2(!wholeRenders[reader].isEmpty() && !cutRenders[reader].isEmpty(), name);
            // Equal sizes are required before the loop, which uses one index for both images.
            QCOMPARE(cutRenders[reader].size(), wholeRenders[reader].size());
            qsizetype differing = 0;
            for (qsizetype i = 0; i < cutRenders[reader].size(); ++i)
                differing += cutRenders[reader][i] != wholeRenders[reader][i];
            // Pixel for pixel, also in Ghostscript, which hints the fonts (see the cut's references).
            QVERIFY2(differing == 0,
                qPrintable(QStringLiteral("%1: %2 of %3 bytes differ")
                               .arg(QLatin1String(name))
                               .arg(differing)
                               .arg(cutRenders[reader].size())));
        }
        const QStringList text {QStringLiteral("-enc"), QStringLiteral("UTF-8")};
        // The encoding is given explicitly, so the text does not depend on the defaults of the
        // machine.
        const QByteArray wholeText = test::runProgram(
            QStringLiteral("pdftotext"), text + QStringList {wholePath, QStringLiteral("-")});
        QVERIFY(!wholeText.trimmed().isEmpty());
        QCOMPARE(
            test::runProgram(QStringLiteral("pdftotext"), text + QStringList {cutPath, QStringLiteral("-")}),
            wholeText);
    }

private Q_SLOTS:
    // Unlike a failure, a missing program skips the class, because every comparison needs at least
    // one of the three.
    void initTestCase()
    {
        for (const char* program : {"pdftoppm", "gs", "pdftotext"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed").arg(QLatin1String(program))));
        }
        QVERIFY(dir.isValid());
    }

    void everyTemplateRendersAsWhole_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<bool>("blackAndWhite");
        QTest::addColumn<bool>("rotate");
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            QTest::addRow("%s", qPrintable(templateId)) << templateId << false << false;
            // Both switches are turned on together, which covers them with one more row for each
            // template instead of three.
            QTest::addRow("%s, black and white, rotated", qPrintable(templateId))
                << templateId << true << true;
        }
    }
    void everyTemplateRendersAsWhole()
    {
        QFETCH(QString, templateId);
        QFETCH(bool, blackAndWhite);
        QFETCH(bool, rotate);
        BadgeInput input = workedExample();
        input.blackAndWhite = blackAndWhite;
        input.rotate = rotate;
        // The row's name becomes part of the file names, so each row keeps its own pair of PDFs in
        // the shared directory.
        compareWholeAndCut(input, templateId, QString::fromLatin1(QTest::currentDataTag()));
    }

    // Names drawn with fallback fonts beside the badge fonts' other lines.
    void namesInEveryScriptRenderAsWhole_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::newRow("Latin with marks") << QStringLiteral("Zoë Åsa") << QStringLiteral("Nguyễn-Øster");
        QTest::newRow("Chinese") << QStringLiteral("小明") << QStringLiteral("王");
        QTest::newRow("Japanese") << QStringLiteral("はなこ") << QStringLiteral("山田");
        QTest::newRow("Korean") << QStringLiteral("철수") << QStringLiteral("김");
        QTest::newRow("Arabic") << QStringLiteral("محمد") << QStringLiteral("عبدالله");
        QTest::newRow("Hebrew") << QStringLiteral("שרה") << QStringLiteral("לוי");
        QTest::newRow("Persian") << QStringLiteral("پریسا") << QStringLiteral("رضایی");
        QTest::newRow("Hindi") << QStringLiteral("अनिल") << QStringLiteral("कुमार");
        QTest::newRow("Bengali") << QStringLiteral("সৌরভ") << QStringLiteral("গঙ্গোপাধ্যায়");
        QTest::newRow("Tamil") << QStringLiteral("கார்த்திக்") << QStringLiteral("சுப்பிரமணியம்");
        QTest::newRow("Thai") << QStringLiteral("สมชาย") << QStringLiteral("ใจดี");
        QTest::newRow("Georgian") << QStringLiteral("ნინო") << QStringLiteral("ბერიძე");
        QTest::newRow("Armenian") << QStringLiteral("Արամ") << QStringLiteral("Խաչատրյան");
        QTest::newRow("Greek") << QStringLiteral("Γιώργος") << QStringLiteral("Παπαδόπουλος");
        QTest::newRow("Cyrillic") << QStringLiteral("Алексей") << QStringLiteral("Смирнов");
        QTest::newRow("Arabic and Latin") << QStringLiteral("محمد") << QStringLiteral("Ali");
    }
    void namesInEveryScriptRenderAsWhole()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        // Only the names are replaced. Position, company and event stay in Latin script, so one
        // document holds cut badge fonts and cut fallback fonts side by side.
        BadgeInput input = workedExample();
        input.participant["firstName"] = toStd(firstName);
        input.participant["lastName"] = toStd(lastName);
        compareWholeAndCut(
            input, QStringLiteral("classic"), QStringLiteral("script-%1").arg(QTest::currentDataTag()));
    }

    // A Latin badge with every element: the print service takes, hashes and logs all of it.
    void latinBadgeIsSmall()
    {
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            const QByteArray pdf = build(workedExample(), templateId, false);
            // The limit of 40,960 bytes covers the entire file, pictures included, so a larger
            // test picture uses up the same allowance as the fonts.
            QVERIFY2(pdf.size() <= 40 * 1024,
                qPrintable(QStringLiteral("%1: %2 bytes").arg(templateId).arg(pdf.size())));
        }
    }
};

QTEST_GUILESS_MAIN(TstBadgeSubset)
#include "tst_badgesubset.moc"
