/*
 * Checks the two badge templates, classic and modern, by letting them draw on a canvas that only
 * records calls, then comparing the recorded positions, sizes, colours, fonts and pictures with
 * expected values. A test calls setUpExample first, changes input or context as its case needs,
 * runs a template and then queries the canvas. That order matters, because setUpExample replaces
 * the input, the context and the recording. Recorded coordinates are in points with y growing
 * upwards from the bottom of the page, while the expected depths are in millimetres below its top,
 * so the helpers convert between the two.
 */
#include "badge/BadgeFormat.h"
#include "badge/BadgeInput.h"
#include "badge/BadgeTemplates.h"
#include "badge/PdfImage.h"
#include "badge/TextFit.h"
#include "badge/TextLayout.h"
#include "BadgeFonts.h"

#include <cmath>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <vector>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// Records every page operation a template makes.
class RecordingCanvas final : public BadgeCanvas {
public:
    // The kind decides which fields of a Call carry meaning; the others keep neutral values such
    // as 0, an empty string or nullptr.
    enum Kind { Rect, Line, Text, Image };
    struct Call {
        Kind kind;
        double x = 0, y = 0, width = 0, height = 0; // line: (x, y) to (width, height)
        double size = 0; // text size, line thickness
        Rgb colour;
        QString text;
        // Font and image are borrowed pointers, kept for identity checks only. The shared pointers
        // held by the test object, or by the test function itself, must outlive the lookup.
        const PdfFont* font = nullptr;
        const PdfImage* image = nullptr;
    };
    // Kept in drawing order, which some tests rely on through fixed indexes. The lookups below
    // return pointers into this vector, so a further draw or a new setUpExample makes earlier
    // results invalid.
    std::vector<Call> calls;

    void fillRect(double x, double y, double width, double height, Rgb colour) override
    {
        calls.push_back({Rect, x, y, width, height, 0, colour, {}, nullptr, nullptr});
    }
    void strokeLine(double x1, double y1, double x2, double y2, double thickness, Rgb colour) override
    {
        // The end point goes into width and height unchanged, so for a line "width" is the x of
        // its right end and not its length.
        calls.push_back({Line, x1, y1, x2, y2, thickness, colour, {}, nullptr, nullptr});
    }
    void drawText(const QString& text, double x, double y, double size,
        const std::shared_ptr<const PdfFont>& font, Rgb colour) override
    {
        calls.push_back({Text, x, y, 0, 0, size, colour, text, font.get(), nullptr});
    }
    void drawImage(const std::shared_ptr<const PdfImage>& image, double x, double y, double width,
        double height) override
    {
        calls.push_back({Image, x, y, width, height, 0, {}, {}, nullptr, image.get()});
    }

    // Finds the first text drawn with exactly this string, or nullptr. A text that was wrapped is
    // recorded line by line, so it has to be looked up by its lines.
    const Call* text(const QString& text) const
    {
        for (const Call& call : calls) {
            if (call.kind == Text && call.text == text)
                return &call;
        }
        return nullptr;
    }
    QStringList texts() const
    {
        QStringList result;
        for (const Call& call : calls) {
            if (call.kind == Text)
                result << call.text;
        }
        return result;
    }
    // Compares addresses, not pixels: a picture is found only if the template passed on the very
    // object that the context gave it.
    const Call* image(const PdfImage* image) const
    {
        for (const Call& call : calls) {
            if (call.kind == Image && call.image == image)
                return &call;
        }
        return nullptr;
    }
    std::vector<const Call*> lines() const
    {
        std::vector<const Call*> result;
        for (const Call& call : calls) {
            if (call.kind == Line)
                result.push_back(&call);
        }
        return result;
    }
};

// Makes a single-coloured picture of the given pixel size. It goes through an in-memory PNG
// because PdfImage is built here from PNG bytes; for the layout tests only the proportions matter.
std::shared_ptr<const PdfImage> picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return PdfImage::fromPng(png);
}

// These addresses are the keys of context.images. The portrait and company ones must stay equal to
// the strings in the participant JSON of setUpExample, or the templates would not find their
// pictures.
const QString eventLogo = QStringLiteral("https://cdn.example/event.png");
const QString portrait = QStringLiteral("https://cdn.example/me.jpg");
const QString companyLogo = QStringLiteral("https://cdn.example/company.png");

// Differs from black and from the greys the tests expect, so a colour comparison shows whether an
// element took the main colour.
constexpr Rgb accent {0.8, 0.1, 0.3};

} // namespace

// Qt Test runs all slots on one object, so input, context and canvas survive from one test to the
// next. Each test therefore starts from setUpExample, directly or through a lambda. A slot ending
// in _data supplies the rows for the test of the same name.
class TstBadgeTemplates : public QObject {
    Q_OBJECT

    std::shared_ptr<const PdfFont> regular;
    std::shared_ptr<const PdfFont> bold;
    // The proportions give the expected sizes: 200 x 100 pixels at 10 mm height is 20 mm wide, and
    // 120 x 60 pixels is 10 x 5 mm in classic and 8 x 4 mm in modern.
    std::shared_ptr<const PdfImage> logoImage = picture(200, 100);
    std::shared_ptr<const PdfImage> portraitImage = picture(80, 80);
    std::shared_ptr<const PdfImage> companyImage = picture(120, 60);
    std::shared_ptr<const PdfImage> qrImage = picture(512, 512);

    // The context points at input and canvas instead of owning them. A change to input after
    // setUpExample is therefore still seen by the template.
    BadgeInput input;
    BadgeDrawContext context;
    RecordingCanvas canvas;
    // Copy of the page height of the latest setUpExample, needed by belowTop to turn upward
    // coordinates into depths.
    double pageHeight = 0;

    // The worked example: 62 mm continuous label, every flag on, every picture available.
    void setUpExample(double widthMm = 62, double heightMm = 99)
    {
        input = BadgeInput();
        input.participant = Json::parse(
            "{ \"id\": 7, \"firstName\": \"Alex\", \"lastName\": \"Morgan\", \"position\": \"Head of "
            "Innovation\", \"email\": \"alex@example.com\", \"profilePicture\": "
            "\"https://cdn.example/me.jpg\", \"company\": {\"name\": \"Northwind Labs\", \"logo\": "
            "\"https://cdn.example/company.png\", \"type\": {\"id\": 1, \"name\": \"Startup\"}}}");
        input.logo = eventLogo;
        input.config = BadgeConfig::allOn();
        input.widthMm = widthMm;
        // A fresh canvas drops the calls of an earlier draw, so a test can draw twice and compare
        // the results.
        canvas = RecordingCanvas();
        context = BadgeDrawContext();
        context.page = &canvas;
        context.pageWidth = mmToPt(widthMm);
        context.pageHeight = mmToPt(heightMm);
        pageHeight = context.pageHeight;
        context.regular = regular;
        context.bold = bold;
        context.mainColor = accent;
        // The flags are copied here. A test that switches one off afterwards must change
        // context.config, since a change to input.config would no longer reach this copy.
        context.config = input.config;
        context.input = &input;
        // Stands for the pictures that could be loaded. Erasing an entry gives the case of a
        // picture that is wanted but not available.
        context.images = {{eventLogo, logoImage}, {portrait, portraitImage}, {companyLogo, companyImage}};
        context.qrImage = qrImage;
        context.eventDate = QStringLiteral("15.06.2026");
        context.eventName = QStringLiteral("Innovation Summit 2026");
    }

    // Depth below the top edge in millimetres. On the 99 mm page a y of 19 mm, given in points,
    // yields 80.
    double belowTop(double y) const { return (pageHeight - y) / mmToPt(1); }

    void expectMm(double y, double mm, const char* what)
    {
        const double actual = belowTop(y);
        // The expected depths are written with two decimals, so the tolerance of 0.05 mm absorbs
        // their rounding and still catches a shift of a tenth of a millimetre.
        if (std::fabs(actual - mm) > 0.05)
            QFAIL(qPrintable(QStringLiteral("%1: %2 mm below the top, expected %3")
                                 .arg(QLatin1String(what))
                                 .arg(actual)
                                 .arg(mm)));
    }

    void expectText(const QString& text, double mm)
    {
        const RecordingCanvas::Call* call = canvas.text(text);
        QVERIFY2(
            call, qPrintable(QStringLiteral("no text \"%1\" in %2").arg(text, canvas.texts().join(u'|'))));
        // For a text, y is the baseline, so the expected depth is that of the baseline and not of
        // the top of the letters.
        expectMm(call->y, mm, qPrintable(text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fonts are loaded once, before the first test; setUpExample then hands the same objects
        // to every context, which lets tests compare font pointers.
        regular = badgeFont(regularFontPath);
        bold = badgeFont(boldFontPath);
    }

    void classicWorkedExample()
    {
        setUpExample();
        drawClassicBadge(context);
        const double W = context.pageWidth;

        const auto* logo = canvas.image(logoImage.get());
        QVERIFY(logo);
        // An image's y is its bottom edge. With the height of 10 mm checked next, the logo covers
        // 2 to 12 mm below the top.
        expectMm(logo->y, 12.00, "event logo bottom");
        QCOMPARE(logo->height, mmToPt(10));
        QCOMPARE(logo->width, mmToPt(20));
        QCOMPARE(logo->x, centerOffset(W, mmToPt(20)));
        const auto* photo = canvas.image(portraitImage.get());
        QVERIFY(photo);
        // The top edge is y plus height. The picture starts 3 mm below the logo and is 20 mm high,
        // hence 15 and 35.
        expectMm(photo->y + photo->height, 15.00, "picture top");
        expectMm(photo->y, 35.00, "picture bottom");
        expectText(QStringLiteral("Alex Morgan"), 45.35);
        QCOMPARE(canvas.text(QStringLiteral("Alex Morgan"))->size, 18.0);
        QCOMPARE(canvas.text(QStringLiteral("Alex Morgan"))->colour, accent);
        QCOMPARE(canvas.text(QStringLiteral("Alex Morgan"))->font, bold.get());
        expectText(QStringLiteral("Head of Innovation"), 50.73);
        QCOMPARE(canvas.text(QStringLiteral("Head of Innovation"))->colour, (Rgb {0.29, 0.33, 0.41}));
        const auto* company = canvas.image(companyImage.get());
        QVERIFY(company);
        expectMm(company->y + company->height, 52.13, "company row top");
        expectMm(company->y, 57.13, "company logo bottom");
        expectText(QStringLiteral("Northwind Labs"), 55.87);
        // Logo, 2 mm gap and name centred as one group.
        const auto* companyName = canvas.text(QStringLiteral("Northwind Labs"));
        // The group is 10 mm of logo, the 2 mm gap and the name measured in 11 pt bold. Half of
        // what remains of the page width is the logo's x, and the name starts 12 mm to the right
        // of that.
        const double group = mmToPt(10) + mmToPt(2) + measureLine(companyName->text, *bold, 11);
        QVERIFY(std::fabs(company->x - (W - group) / 2) < 1e-9);
        QVERIFY(std::fabs(companyName->x - (company->x + mmToPt(12))) < 1e-9);
        QCOMPARE(companyName->colour, (Rgb {0, 0, 0}));
        expectText(QStringLiteral("STARTUP"), 60.95);
        expectText(QStringLiteral("alex@example.com"), 65.63);
        const auto rules = canvas.lines();
        QCOMPARE(rules.size(), std::size_t(1));
        expectMm(rules[0]->y, 68.13, "event rule");
        QCOMPARE(rules[0]->x, mmToPt(5));
        // This is the x of the right end: the rule leaves 5 mm free on both sides.
        QCOMPARE(rules[0]->width, W - mmToPt(5));
        QCOMPARE(rules[0]->colour, (Rgb {0.9, 0.91, 0.92}));
        QCOMPARE(rules[0]->size, 0.5);
        expectText(QStringLiteral("Innovation Summit 2026"), 73.30);
        expectText(QStringLiteral("15.06.2026"), 76.98);
        QCOMPARE(canvas.text(QStringLiteral("15.06.2026"))->colour, (Rgb {0.61, 0.64, 0.69}));
        const auto* qr = canvas.image(qrImage.get());
        QVERIFY(qr);
        // The code is placed from the bottom edge, not from the text above it: 15 mm high and
        // ending 4 mm above the edge, so on 99 mm it runs from 80 to 95.
        expectMm(qr->y + qr->height, 80.00, "QR top");
        expectMm(qr->y, 95.00, "QR bottom");
        QCOMPARE(qr->x, (W - mmToPt(15)) / 2);
        // Bars first, in the accent.
        QCOMPARE(canvas.calls[0].kind, RecordingCanvas::Rect);
        QCOMPARE(canvas.calls[0].colour, accent);
        // A y of 0 is the bottom edge of the page, so the second call belongs to the foot of the
        // badge.
        QCOMPARE(canvas.calls[1].y, 0.0);
    }

    void modernWorkedExample()
    {
        setUpExample();
        drawModernBadge(context);
        const double W = context.pageWidth;
        // Common left edge of the logo, the rule and the company row in this template.
        const double L = mmToPt(8);

        QCOMPARE(canvas.calls[0].kind, RecordingCanvas::Rect);
        QCOMPARE(canvas.calls[0].width, mmToPt(4));
        QCOMPARE(canvas.calls[0].height, pageHeight);
        const auto* logo = canvas.image(logoImage.get());
        QVERIFY(logo);
        expectMm(logo->y, 12.00, "event logo bottom");
        QCOMPARE(logo->x, L);
        const auto* photo = canvas.image(portraitImage.get());
        QVERIFY(photo);
        expectMm(photo->y + photo->height, 15.00, "picture top");
        expectMm(photo->y, 29.00, "picture bottom");
        expectText(QStringLiteral("Alex"), 20.64);
        // The name stands beside the picture: 8 mm left edge, 14 mm picture and a 3 mm gap make 25
        // mm.
        QCOMPARE(canvas.text(QStringLiteral("Alex"))->x, mmToPt(25));
        QCOMPARE(canvas.text(QStringLiteral("Alex"))->colour, (Rgb {0, 0, 0}));
        expectText(QStringLiteral("Morgan"), 26.79);
        QCOMPARE(canvas.text(QStringLiteral("Morgan"))->colour, accent);
        QCOMPARE(canvas.text(QStringLiteral("Morgan"))->size, 16.0);
        const auto rules = canvas.lines();
        QCOMPARE(rules.size(), std::size_t(2));
        expectMm(rules[0]->y, 32.00, "rule below the name");
        QCOMPARE(rules[0]->x, L);
        // Right end of the rule, 4 mm before the page edge.
        QCOMPARE(rules[0]->width, W - mmToPt(4));
        expectText(QStringLiteral("Head of Innovation"), 38.88);
        QCOMPARE(canvas.text(QStringLiteral("Head of Innovation"))->font, bold.get());
        const auto* company = canvas.image(companyImage.get());
        QVERIFY(company);
        expectMm(company->y, 43.38, "company logo bottom");
        QCOMPARE(company->x, L);
        expectText(QStringLiteral("Northwind Labs"), 43.32);
        // The company logo is 8 mm wide here, so after the 2 mm gap the name starts at 18 mm.
        QCOMPARE(canvas.text(QStringLiteral("Northwind Labs"))->x, L + mmToPt(8) + mmToPt(2));
        expectText(QStringLiteral("STARTUP"), 47.20);
        QCOMPARE(canvas.text(QStringLiteral("STARTUP"))->colour, accent);
        expectText(QStringLiteral("alex@example.com"), 51.88);
        expectMm(rules[1]->y, 54.88, "event rule");
        expectText(QStringLiteral("Innovation Summit 2026"), 60.05);
        expectText(QStringLiteral("15.06.2026"), 63.73);
        const auto* qr = canvas.image(qrImage.get());
        QVERIFY(qr);
        // A 14 mm square ending 3 mm above the bottom edge: 99 - 17 = 82 and 99 - 3 = 96.
        expectMm(qr->y + qr->height, 82.00, "QR top");
        expectMm(qr->y, 96.00, "QR bottom");
        // 14 mm of code plus a 4 mm right margin.
        QCOMPARE(qr->x, W - mmToPt(18));
    }

    void personalised_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::newRow("classic") << false;
        QTest::newRow("modern") << true;
    }

    // The personalization replaces the name; no picture, position or QR code.
    void personalised()
    {
        QFETCH(bool, modern);
        setUpExample();
        // Must come after setUpExample, which resets the input.
        input.personalization = QStringLiteral("Dr. Sam");
        modern ? drawModernBadge(context) : drawClassicBadge(context);
        QVERIFY(!canvas.image(portraitImage.get()));
        QVERIFY(!canvas.image(qrImage.get()));
        QVERIFY(!canvas.text(QStringLiteral("Head of Innovation")));
        QVERIFY(!canvas.texts().join(u' ').contains(QStringLiteral("Alex")));
        const auto* name = canvas.text(QStringLiteral("Dr. Sam"));
        QVERIFY(name);
        QCOMPARE(name->colour, accent);
        QCOMPARE(name->size, modern ? 16.0 : 18.0);
        // Without a picture the modern name moves from 25 mm to the left edge at 8 mm; the classic
        // one is centred by its width at 18 pt.
        QCOMPARE(name->x,
            modern ? mmToPt(8) : centerOffset(context.pageWidth, measureLine(name->text, *bold, 18)));
        QVERIFY(canvas.image(logoImage.get()) && canvas.image(companyImage.get()));
        QVERIFY(canvas.text(QStringLiteral("STARTUP")) && canvas.text(QStringLiteral("alex@example.com")));
    }

    void blankPersonalisation_data()
    {
        QTest::addColumn<QString>("personalization");
        QTest::addColumn<bool>("modern");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("tab, no-break space, line break, modern") << QStringLiteral("\t\u00a0\n") << true;
    }

    // A personalization that is empty or only white space is no personalization: the badge is
    // the participant's own, picture and QR code included.
    void blankPersonalisation()
    {
        QFETCH(QString, personalization);
        QFETCH(bool, modern);
        auto draw = [&] {
            modern ? drawModernBadge(context) : drawClassicBadge(context);
        };
        setUpExample();
        draw();
        // Copied before the second setUpExample clears the canvas.
        const QStringList plain = canvas.texts();
        const std::size_t plainCalls = canvas.calls.size();
        setUpExample();
        input.personalization = personalization;
        QVERIFY(!input.personalized());
        draw();
        QCOMPARE(canvas.texts(), plain);
        // Equal texts alone would not reveal a lost picture, bar or rule; the number of calls
        // covers those too.
        QCOMPARE(canvas.calls.size(), plainCalls);
        QVERIFY(canvas.image(portraitImage.get()) && canvas.image(qrImage.get()));
    }

    void layoutExtent_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("personalised");
        QTest::addColumn<double>("flowMm");
        QTest::addColumn<double>("reserveMm");
        // The worked example: the flow ends 1 mm below the date's baseline.
        QTest::newRow("classic") << false << "Alex Morgan" << false << 77.98 << 19.0;
        // The second name line pushes everything below it down by 84.83 - 77.98 = 6.85 mm; the
        // reserve at the bottom stays the same.
        QTest::newRow("classic, two name lines")
            << false << "Christopher Montgomery" << false << 84.83 << 19.0;
        // The reserve is 15 + 4 = 19 mm with the QR code and only 2 mm without it.
        QTest::newRow("classic, personalised: no QR code") << false << "Alex Morgan" << true << 48.70 << 2.0;
        // Date baseline at 63.73 plus 1 mm; the reserve is the 14 mm code plus 3 mm below it.
        QTest::newRow("modern") << true << "Alex Morgan" << false << 64.73 << 17.0;
    }

    // How far the flow reaches (the depth does not depend on the page height) and what the
    // bottom keeps: the builder makes a continuous label at least that long.
    void layoutExtent()
    {
        QFETCH(bool, modern);
        QFETCH(QString, name);
        QFETCH(bool, personalised);
        QFETCH(double, flowMm);
        QFETCH(double, reserveMm);
        // A page taller than the 99 mm of the worked example, yet the same depths are expected.
        setUpExample(62, 120);
        // Everything before the first space becomes the first name and the rest the last name.
        input.participant["firstName"] = toStd(name.section(u' ', 0, 0));
        input.participant["lastName"] = toStd(name.section(u' ', 1));
        if (personalised)
            input.personalization = QStringLiteral("Dr. Sam");
        const BadgeLayoutExtent extent = modern ? drawModernBadge(context) : drawClassicBadge(context);
        // The extent is in points, so it is divided by the length of one millimetre before the
        // comparison.
        QVERIFY2(std::fabs(extent.flowDepth / mmToPt(1) - flowMm) < 0.01,
            qPrintable(QString::number(extent.flowDepth / mmToPt(1))));
        QCOMPARE(extent.bottomReserve, mmToPt(reserveMm));
    }

    // Modern on 29 mm with a picture: the name column has no width.
    void modernNameColumnOfZeroWidth()
    {
        // The name starts at 25 mm and the right margin takes 4 mm, which on 29 mm leaves 29 - 25
        // - 4 = 0.
        setUpExample(29, 46);
        drawModernBadge(context);
        // Each part broken to one character a line; the rest is dropped, and marked.
        const QString ell(ellipsis);
        // The name is the first text drawn, so the first four entries are two lines for each of
        // its two parts.
        QCOMPARE(canvas.texts().mid(0, 4), (QStringList {"A", ell, "M", ell}));
        QCOMPARE(canvas.text(QStringLiteral("A"))->size, 10.0);
    }

    void modernNameShareOneSize()
    {
        setUpExample();
        // Too long for 16 pt, while "Li" would fit easily. A smaller "Li" therefore shows that
        // both parts follow the part that needs the smaller size.
        input.participant["firstName"] = "Bartholomew-Maximilian";
        input.participant["lastName"] = "Li";
        drawModernBadge(context);
        const auto* last = canvas.text(QStringLiteral("Li"));
        QVERIFY(last);
        QVERIFY(last->size < 16);
        for (const auto& call : canvas.calls) {
            // Picks out the lines of the first name, which are bold and black. The position is
            // bold too and has to be excluded by its text.
            if (call.kind == RecordingCanvas::Text && call.colour == Rgb {0, 0, 0} && call.font == bold.get()
                && call.text != QStringLiteral("Head of Innovation"))
                QCOMPARE(call.size, last->size);
        }
    }

    void modernWithoutAnyName()
    {
        setUpExample();
        input.participant.erase("firstName");
        input.participant.erase("lastName");
        drawModernBadge(context);
        // The cursor stays at the picture's bottom: the rule is 3 mm below it.
        expectMm(canvas.lines()[0]->y, 32.00, "rule below the name");
    }

    // Company present, logo wanted but not loadable, name off: nothing drawn, space kept.
    void emptyCompanyRowKeepsItsSpace_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::addColumn<double>("shift");
        // In both templates the shift is 1 mm more than the height of the company logo in the
        // worked example: 5 mm in classic, 4 mm in modern.
        QTest::newRow("classic") << false << 6.0;
        QTest::newRow("modern") << true << 5.0;
    }

    void emptyCompanyRowKeepsItsSpace()
    {
        QFETCH(bool, modern);
        QFETCH(double, shift);
        // Draws a fresh badge without company name and logo picture and returns the depth of the
        // type below it. Only the logo flag differs between the two calls, so the difference is
        // the space of the empty row.
        auto typeBaseline = [&](bool companyFlags) {
            setUpExample();
            context.config.showCompanyName = false;
            context.config.showCompanyLogo = companyFlags;
            context.images.erase(companyLogo);
            modern ? drawModernBadge(context) : drawClassicBadge(context);
            return belowTop(canvas.text(QStringLiteral("STARTUP"))->y);
        };
        const double without = typeBaseline(false);
        const double with = typeBaseline(true);
        QVERIFY(!canvas.image(companyImage.get()));
        QVERIFY(!canvas.text(QStringLiteral("Northwind Labs")));
        QVERIFY(std::fabs(with - without - shift) < 0.01);
    }

    void wideLogo()
    {
        const auto wide = picture(1000, 100);
        setUpExample();
        context.images[eventLogo] = wide;
        drawClassicBadge(context);
        const auto* classic = canvas.image(wide.get());
        // Classic fixes the height at 10 mm and lets the width follow: a 10:1 picture becomes 100
        // mm wide, more than the 62 mm page.
        QCOMPARE(classic->width, mmToPt(100));
        // The offset is negative here, (62 - 100) / 2 = -19 mm, so the logo sticks out equally on
        // both sides.
        QCOMPARE(classic->x, centerOffset(context.pageWidth, mmToPt(100)));

        setUpExample();
        // setUpExample has rebuilt the image map, so the wide picture must be put in again.
        context.images[eventLogo] = wide;
        drawModernBadge(context);
        const auto* modern = canvas.image(wide.get());
        // Modern limits the width to 35 mm and scales the height with it, 35 / 10 = 3.5 mm.
        QVERIFY(std::fabs(modern->width - mmToPt(35)) < 1e-9);
        QVERIFY(std::fabs(modern->height - mmToPt(3.5)) < 1e-9);
    }

    void companyWithLongNameInModern()
    {
        setUpExample();
        input.participant["company"]["name"] = "Northwind Laboratories for Applied Research and Development";
        drawModernBadge(context);
        QStringList companyLines;
        for (const auto& call : canvas.calls) {
            // The colour identifies the company name in modern; another text in this grey would
            // upset the count below.
            if (call.kind == RecordingCanvas::Text && call.colour == Rgb {0.29, 0.33, 0.41})
                companyLines << call.text;
        }
        QCOMPARE(companyLines.size(), 2);
        QVERIFY(companyLines.last().endsWith(ellipsis));
        // Two lines: the row is 22.850 pt high, the logo centred in it.
        const auto* logo = canvas.image(companyImage.get());
        // Works back from the logo to the top of the row: the logo is 4 mm or 11.339 pt high, so
        // (22.850 - 11.339) / 2 = 5.756 pt of the row lie above it.
        const double rowTop = logo->y + logo->height + (11 * 2 + mmToPt(0.3) - mmToPt(4)) / 2;
        // The same top as with a one-line name, where the 4 mm logo ends at 43.38: a higher row
        // grows downwards only.
        expectMm(rowTop, 39.38, "company row top");
    }

    void eventBlock_data()
    {
        QTest::addColumn<bool>("showName");
        QTest::addColumn<bool>("showDate");
        QTest::addColumn<QString>("eventName");
        QTest::addColumn<QString>("eventDate");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("rules");
        QTest::newRow("date only") << false << true << "Summit"
                                   << "15.06.2026" << QStringList {"15.06.2026"} << 1;
        // The rule depends on the flags and not on the data: with both flags on it is drawn even
        // though no text follows.
        QTest::newRow("both on, no data") << true << true << ""
                                          << "" << QStringList() << 1;
        QTest::newRow("both off") << false << false << "Summit"
                                  << "15.06.2026" << QStringList() << 0;
    }

    void eventBlock()
    {
        QFETCH(bool, showName);
        QFETCH(bool, showDate);
        QFETCH(QString, eventName);
        QFETCH(QString, eventDate);
        QFETCH(QStringList, texts);
        QFETCH(int, rules);
        setUpExample();
        context.config.showEventName = showName;
        context.config.showEventDate = showDate;
        context.eventName = eventName;
        context.eventDate = eventDate;
        drawClassicBadge(context);
        const QStringList drawn = canvas.texts();
        // In classic the e-mail is the last text before the event block, so whatever follows it is
        // that block.
        const qsizetype email = drawn.indexOf(QStringLiteral("alex@example.com"));
        QCOMPARE(drawn.mid(email + 1), texts);
        QCOMPARE(int(canvas.lines().size()), rules);
    }

    void blackAndWhiteDrawsEverythingBlack_data()
    {
        QTest::addColumn<bool>("modern");
        QTest::newRow("classic") << false;
        QTest::newRow("modern") << true;
    }

    void blackAndWhiteDrawsEverythingBlack()
    {
        QFETCH(bool, modern);
        setUpExample();
        context.blackAndWhite = true;
        // setUpExample put the accent here, so it has to be replaced as well as setting the flag.
        context.mainColor = Rgb {}; // as the builder sets it
        modern ? drawModernBadge(context) : drawClassicBadge(context);
        for (const auto& call : canvas.calls) {
            // Pictures are drawn without a colour argument, so there is nothing to compare for
            // them.
            if (call.kind != RecordingCanvas::Image)
                QCOMPARE(call.colour, (Rgb {}));
        }
    }

    // Classic on 62 x 29 mm: the flow runs off the page; the QR code keeps its place.
    void shortLabel()
    {
        setUpExample(62, 29);
        drawClassicBadge(context);
        const auto* photo = canvas.image(portraitImage.get());
        // The same depths as on the 99 mm page, although 35 mm lies 6 mm below the end of this
        // one.
        expectMm(photo->y + photo->height, 15.00, "picture top");
        expectMm(photo->y, 35.00, "picture bottom");
        const auto* qr = canvas.image(qrImage.get());
        // Still measured from the bottom edge: 29 - 19 = 10 and 29 - 4 = 25.
        expectMm(qr->y + qr->height, 10.00, "QR top");
        expectMm(qr->y, 25.00, "QR bottom");
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstBadgeTemplates)
#include "tst_badgetemplates.moc"
