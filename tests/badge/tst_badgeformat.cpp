/*
 * Checks the rules by which badge settings and participant data become colours, sizes, labels,
 * dates, links, pictures and jobs. Most tests are pairs: a slot ending in _data() fills a table,
 * and QTest runs the slot of the same name once per row, fetching the columns by name. The rows
 * hold the expected results as literals, so a changed rule shows up as one named row. Pictures are
 * made in memory or come as data URLs, and no test depends on what another left behind. The date
 * rows rely on the process's time zone.
 */
#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"
#include "badge/BadgePreview.h"
#include "badge/BadgeResources.h"
#include "badge/BlockingWait.h"
#include "badge/Pictures.h"
#include "host/Error.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QTest>

using namespace tessaly;
using namespace tessaly::badge;

// Test tables keep their cells as QVariant-like values, so Json has to be a known meta type before
// addColumn<Json>() and QFETCH can use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(tessaly::Json)

namespace {
// PNG is lossless and keeps alpha, so the pixels a test sets are exactly those the code under test
// decodes.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The private slots are the tests, run in the order of their declaration. QTest finds them through
// the meta object, so a table whose name doesn't match its test plus _data is not used for it.
class TstBadgeFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void colours_data()
    {
        // An optional column, because a colour that is absent and one that is an empty text are
        // separate inputs; both end at the fallback #3B82F6.
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("upper case") << std::optional(QStringLiteral("#3B82F6")) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("no hash") << std::optional(QStringLiteral("e11d48")) << 0xe1 << 0x1d << 0x48;
        QTest::newRow("spaces around")
            << std::optional(QStringLiteral("  #10b981\t")) << 0x10 << 0xb9 << 0x81;
        // Each short digit is doubled: 3 becomes 0x33, 8 becomes 0x88 and f becomes 0xff.
        QTest::newRow("three digits") << std::optional(QStringLiteral("#38f")) << 0x33 << 0x88 << 0xff;
        // Eight digits are refused as a whole. Cutting off the alpha pair would give e1 1d 48,
        // which this row would catch.
        QTest::newRow("alpha: fallback")
            << std::optional(QStringLiteral("#e11d48ff")) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("four digits: fallback")
            << std::optional(QStringLiteral("#e11f")) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("name: fallback") << std::optional(QStringLiteral("red")) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("not hex: fallback")
            << std::optional(QStringLiteral("#12345g")) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("empty: fallback") << std::optional(QString()) << 0x3b << 0x82 << 0xf6;
        QTest::newRow("absent: fallback") << std::optional<QString>() << 0x3b << 0x82 << 0xf6;
    }

    void colours()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        // Rgb holds channels from 0 to 1, so 0x3b = 59 is expected as 59 / 255.0, about 0.231.
        QCOMPARE(parseHexColor(text), (Rgb {r / 255.0, g / 255.0, b / 255.0}));
    }

    void pageSizes_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<double>("expectedHeight");
        // An absent height means continuous stock, where the page length follows from the width.
        // The expected values equal 1.6 times the width, rounded to whole millimetres: 62 gives
        // 99.2 and so 99, 29 gives 46.4 and so 46, 102 gives 163.2 and so 163.
        QTest::newRow("62 continuous") << 62.0 << std::optional<double>() << 99.0;
        QTest::newRow("29 continuous") << 29.0 << std::optional<double>() << 46.0;
        QTest::newRow("102 continuous") << 102.0 << std::optional<double>() << 163.0;
        // A height that is given is taken as it is, without the ratio.
        QTest::newRow("62 x 100") << 62.0 << std::optional(100.0) << 100.0;
    }

    void pageSizes()
    {
        QFETCH(double, width);
        QFETCH(std::optional<double>, height);
        QFETCH(double, expectedHeight);
        const PageSizeMm size = badgePageSizeMm(width, height);
        QCOMPARE(size.width, width);
        QCOMPARE(size.height, expectedHeight);
    }

    void pointsPerMillimetre()
    {
        // Compared in whole thousandths of a point, so the last digits of the floating-point
        // result don't matter: 62 * 72 / 25.4 = 175.748.
        QCOMPARE(qRound(mmToPt(62) * 1000), 175748);
        QCOMPARE(qRound(mmToPt(99) * 1000), 280630);
    }

    void previewBox_data()
    {
        QTest::addColumn<Json>("printer");
        QTest::addColumn<QSize>("size");
        // The box is always 350 wide in these rows and its height follows the page: 350 * 99 / 62
        // = 558.9, so 559.
        QTest::newRow("62 continuous")
            << Json::parse("{\"labelWidth\":62,\"labelHeight\":null}") << QSize(350, 559);
        // Rotation swaps the sides of the page before scaling, and the width stays 350: 350 * 62 /
        // 99 = 219.2, so 219.
        QTest::newRow("62 continuous rotated")
            << Json::parse("{\"labelWidth\":62,\"labelHeight\":null,\"rotate\":true}") << QSize(350, 219);
        QTest::newRow("62 x 100") << Json::parse("{\"labelWidth\":62,\"labelHeight\":100}")
                                  << QSize(350, 565);
        QTest::newRow("62 x 29") << Json::parse("{\"labelWidth\":62,\"labelHeight\":29}") << QSize(350, 164);
        // Without printer settings the box is that of the 62 mm continuous label.
        QTest::newRow("no printer member") << Json() << QSize(350, 559);
    }

    void previewBox()
    {
        QFETCH(Json, printer);
        QFETCH(QSize, size);
        BadgeSettings settings = Json::object();
        // A null cell stands for settings that lack the member altogether, which is a different
        // input from a printer member holding null.
        if (!printer.is_null())
            settings["printer"] = printer;
        QCOMPARE(previewBoxSize(settings), size);
    }

    // Once a badge is built, the box follows its page, which may have grown on continuous stock.
    void previewBoxOfABuiltPage()
    {
        // The page is 104 mm long here instead of the 99 mm computed from the width: 350 * 104 /
        // 62 = 587.1. Turned, it is 350 * 62 / 104 = 208.7, so 209.
        QCOMPARE(previewBoxSize(PageSizeMm {62, 104}, false), QSize(350, 587));
        QCOMPARE(previewBoxSize(PageSizeMm {62, 104}, true), QSize(350, 209));
    }

    void companyTypes_data()
    {
        QTest::addColumn<Json>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        // The name "x" must not appear in the label: for an id in the table the translated text
        // wins over the name sent along.
        QTest::newRow("2 en") << Json(2) << QStringLiteral("x") << QStringLiteral("en")
                              << QStringLiteral("Corporate");
        QTest::newRow("2 de") << Json(2) << QStringLiteral("x") << QStringLiteral("de")
                              << QStringLiteral("Unternehmen");
        QTest::newRow("5 de") << Json(5) << QString() << QStringLiteral("de")
                              << QStringLiteral("Inkubator & Accelerator");
        QTest::newRow("6 de") << Json(6) << QString() << QStringLiteral("de")
                              << QStringLiteral("\u00d6ffentliche Einrichtung");
        QTest::newRow("1 en") << Json(1) << QString() << QStringLiteral("en") << QStringLiteral("Startup");
        // An id the table doesn't know falls back to the company type's own name, whatever the
        // language.
        QTest::newRow("outside the table")
            << Json(9) << QStringLiteral("NGO") << QStringLiteral("en") << QStringLiteral("NGO");
        // The text "2" is not converted to the number 2, otherwise the label would be
        // "Unternehmen".
        QTest::newRow("id as text is not an id")
            << Json("2") << QStringLiteral("Own") << QStringLiteral("de") << QStringLiteral("Own");
        QTest::newRow("no id, no name") << Json() << QString() << QStringLiteral("en") << QString();
    }

    void companyTypes()
    {
        QFETCH(Json, id);
        QFETCH(QString, name);
        QFETCH(QString, language);
        QFETCH(QString, label);
        QCOMPARE(companyTypeLabel(id, name, language), label);
    }

    // Full Unicode case mapping, as the templates print the label.
    void upperCaseLabels()
    {
        QCOMPARE(companyTypeLabel(Json(6), QString(), QStringLiteral("de")).toUpper(),
            QStringLiteral("\u00d6FFENTLICHE EINRICHTUNG"));
        // One letter becomes two here, so the upper-case text is longer than its source, 7
        // characters instead of 6. Code that measures or fits a label has to do so after the
        // conversion.
        QCOMPARE(QStringLiteral("Stra\u00dfe").toUpper(), QStringLiteral("STRASSE"));
    }

    // The test runs with TZ=Europe/Berlin.
    void dates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Both times are 09:00 at the offset Berlin has in summer, so the local day is the one
        // written. The September value has a one-digit day and month and so shows whether zeros
        // are padded.
        const QString june = QStringLiteral("2026-06-15T09:00:00+02:00");
        const QString september = QStringLiteral("2026-09-05T09:00:00+02:00");
        QTest::newRow("de june") << june << QStringLiteral("dd.MM.yyyy") << QStringLiteral("15.06.2026");
        QTest::newRow("de september")
            << september << QStringLiteral("dd.MM.yyyy") << QStringLiteral("05.09.2026");
        QTest::newRow("us june") << june << QStringLiteral("MM/dd/yyyy") << QStringLiteral("06/15/2026");
        QTest::newRow("us september")
            << september << QStringLiteral("MM/dd/yyyy") << QStringLiteral("09/05/2026");
        QTest::newRow("iso june") << june << QStringLiteral("yyyy-MM-dd") << QStringLiteral("2026-06-15");
        QTest::newRow("iso september")
            << september << QStringLiteral("yyyy-MM-dd") << QStringLiteral("2026-09-05");
        QTest::newRow("gb june") << june << QStringLiteral("dd MMM yyyy") << QStringLiteral("15 Jun 2026");
        // September is shortened to four letters, "Sept", while June has three.
        QTest::newRow("gb september")
            << september << QStringLiteral("dd MMM yyyy") << QStringLiteral("05 Sept 2026");
        // An empty key and an unknown one differ: empty means the default dd.MM.yyyy with padded
        // zeros, unknown gives day and month without them, "5.9.2026".
        QTest::newRow("empty key") << september << QString() << QStringLiteral("05.09.2026");
        QTest::newRow("unknown key") << june << QStringLiteral("d/M") << QStringLiteral("15.6.2026");
        QTest::newRow("unknown key september")
            << september << QStringLiteral("x") << QStringLiteral("5.9.2026");
        QTest::newRow("not a date") << QStringLiteral("next Tuesday") << QStringLiteral("dd.MM.yyyy")
                                    << QStringLiteral("next Tuesday");
        // February has no 30th day. The value comes back unchanged instead of rolling over into
        // March, as does text that is no date at all.
        QTest::newRow("invalid day") << QStringLiteral("2026-02-30T10:00:00Z") << QString()
                                     << QStringLiteral("2026-02-30T10:00:00Z");
        // 23:30 UTC is 01:30 on the next day in Berlin's summer time, so the 14th prints as the
        // 15th. In a process running on UTC this row would fail.
        QTest::newRow("UTC late evening is the next local day")
            << QStringLiteral("2026-06-14T23:30:00Z") << QStringLiteral("dd.MM.yyyy")
            << QStringLiteral("15.06.2026");
        // A date without a time keeps its day and is not moved by the time zone.
        QTest::newRow("plain date") << QStringLiteral("2026-12-31") << QStringLiteral("dd MMM yyyy")
                                    << QStringLiteral("31 Dec 2026");
    }

    void dates()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(formatEventDate(value, key), text);
    }

    void dateOptionsInOrder()
    {
        QStringList values;
        for (const DateFormatOption& option : dateFormatOptions())
            values << option.value;
        // Order matters as well as content, since the lists are compared position by position. The
        // same four keys are used in the date rows above.
        QCOMPARE(values, (QStringList {"dd.MM.yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "dd MMM yyyy"}));
        QCOMPARE(dateFormatOptions().last().label, QStringLiteral("15 Jun 2026 (International)"));
    }

    void slugs_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("slug");
        QTest::newRow("two last names") << "Foo"
                                        << "Bar Baz"
                                        << "foo-bar-baz";
        // Letters outside ASCII are dropped, not spelled out: the result is "ber-strae", not
        // "ueber-strasse".
        QTest::newRow("accents vanish") << "\u00dcber"
                                        << "Stra\u00dfe"
                                        << "ber-strae";
        // The no-break space counts as white space too, and the outer blanks leave no dash behind.
        QTest::newRow("white space runs") << "  Anna \t"
                                          << "\u00a0Berg "
                                          << "anna-berg";
        // Dashes that belong to the name are treated differently from blanks: a run shrinks to
        // one, but one at the very start stays.
        QTest::newRow("dashes collapse, edges stay") << "-Jean--"
                                                     << "Luc"
                                                     << "-jean-luc";
        // An empty last name must not leave a trailing dash from the joining of the two parts.
        QTest::newRow("missing last name") << "Anna"
                                           << ""
                                           << "anna";
    }

    void slugs()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, slug);
        QCOMPARE(profileSlug(first, last), slug);
    }

    void profileUrls_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<Json>("participant");
        QTest::addColumn<QString>("url");
        const Json foo = Json::parse("{\"id\":42,\"firstName\":\"Foo\",\"lastName\":\"Bar Baz\"}");
        QTest::newRow("plain") << "https://events.example.org" << foo
                               << "https://events.example.org/users/foo-bar-baz/42";
        // Only scheme, host and port of the platform address survive; its path, query and fragment
        // give way to the profile path.
        QTest::newRow("path, query and fragment replaced")
            << "https://events.example.org:8443/app/home?x=1#top" << foo
            << "https://events.example.org:8443/users/foo-bar-baz/42";
        QTest::newRow("no scheme") << "  events.example.org/" << foo
                                   << "https://events.example.org/users/foo-bar-baz/42";
        // 443 is what https uses anyway, so it is left out, while 8443 in the row above is kept.
        QTest::newRow("default port dropped")
            << "https://events.example.org:443" << foo << "https://events.example.org/users/foo-bar-baz/42";
        QTest::newRow("no platform") << "" << foo << "";
        // Zero, an empty text and a missing id all count as no id, and the result is an empty
        // address instead of a link to nobody.
        QTest::newRow("id zero") << "https://e.example" << Json::parse("{\"id\":0,\"firstName\":\"A\"}")
                                 << "";
        QTest::newRow("id empty") << "https://e.example" << Json::parse("{\"id\":\"\",\"firstName\":\"A\"}")
                                  << "";
        QTest::newRow("no id") << "https://e.example" << Json::parse("{\"firstName\":\"A\"}") << "";
        QTest::newRow("text id") << "https://e.example"
                                 << Json::parse("{\"id\":\"manual-7\",\"firstName\":\"A\"}")
                                 << "https://e.example/users/a/manual-7";
        // The slash, question mark and hash inside the id are percent-encoded. Written plainly,
        // "../" would climb out of /users/b and the rest would be read as query and fragment. The
        // missing first name leaves just "b" as the slug.
        QTest::newRow("id is one path segment")
            << "https://e.example" << Json::parse("{\"id\":\"../x?y#z\",\"lastName\":\"B\"}")
            << "https://e.example/users/b/..%2Fx%3Fy%23z";
    }

    void profileUrls()
    {
        QFETCH(QString, platform);
        QFETCH(Json, participant);
        QFETCH(QString, url);
        BadgeInput input;
        input.platformUrl = platform;
        input.participant = participant;
        QCOMPARE(buildProfileUrl(input), url);
    }

    // Plain channel mean, > 128 white; alpha kept.
    void blackAndWhiteThreshold()
    {
        QImage picture(4, 1, QImage::Format_RGBA8888);
        picture.setPixelColor(0, 0, QColor(128, 128, 128, 255));
        // The mean is 385 / 3 = 128.33, just above the limit. Whole-number division would cut it
        // to 128 and turn the pixel black.
        picture.setPixelColor(1, 0, QColor(129, 128, 128, 255));
        picture.setPixelColor(2, 0, QColor(250, 250, 250, 0));
        picture.setPixelColor(3, 0, QColor(255, 0, 200, 120)); // mean 151.7, half transparent
        // The PNG reader picks a pixel format by the file's content, so the result is brought back
        // to RGBA before the colours are compared.
        QImage result = QImage::fromData(toBlackAndWhitePng(pngOf(picture), QStringLiteral("png")), "PNG")
                            .convertToFormat(QImage::Format_RGBA8888);
        QCOMPARE(result.size(), picture.size());
        QCOMPARE(result.pixelColor(0, 0), QColor(0, 0, 0, 255));
        QCOMPARE(result.pixelColor(1, 0), QColor(255, 255, 255, 255));
        // Only alpha is checked, as the colour beneath a fully transparent pixel can't be seen.
        QCOMPARE(result.pixelColor(2, 0).alpha(), 0);
        QCOMPARE(result.pixelColor(3, 0), QColor(255, 255, 255, 120));
    }

    void blackAndWhiteRejectsNonPictures()
    {
        QVERIFY_THROWS_EXCEPTION(tessaly::Error, toBlackAndWhitePng("not a picture", QStringLiteral("png")));
    }

    void qrCodeFillsExactly512Pixels()
    {
        const QImage qr = QImage::fromData(makeQrPng(QStringLiteral("https://e.example/users/a/1")), "PNG");
        QCOMPARE(qr.size(), QSize(512, 512));
        // No quiet zone: the finder pattern's dark corner is the top-left pixel.
        QCOMPARE(qr.pixelColor(0, 0), QColor(Qt::black));
        // A QR code has a finder pattern in its top right corner as well, so a dark pixel in the
        // last column shows that the code reaches the full width without a margin.
        QCOMPARE(qr.pixelColor(511, 0), QColor(Qt::black));
        // The largest QR code holds 2953 bytes, and lower-case letters need the byte mode, so 5000
        // of them can't fit. The call has to throw instead of returning an empty picture.
        QVERIFY_THROWS_EXCEPTION(tessaly::Error, makeQrPng(QString(5000, u'x')));
    }

    void catalogueAndSamples()
    {
        QCOMPARE(badgeTemplateCatalogue().size(), 2);
        QCOMPARE(badgeTemplateCatalogue()[0].id, QStringLiteral("classic"));
        QCOMPARE(badgeTemplateCatalogue()[1].name, QStringLiteral("Modern"));
        const Json& participant = previewSampleParticipant();
        // The sample's id is a text, not a number, and the comparison is between Json values, so a
        // change of type fails as well.
        QVERIFY(participant["id"] == Json("preview"));
        QVERIFY(participant["position"] == Json("Head of Innovation"));
        QVERIFY(participant["company"]["type"]["id"] == Json(1));
        QVERIFY(previewSampleEvent()["startTime"] == Json("2026-06-15T09:00:00+02:00"));
        // The sample pictures load offline.
        const auto portrait = waitForResult(loadImage(textMember(participant, "profilePicture")));
        // The optional is tested first, so a picture that didn't load fails the check instead of
        // being dereferenced.
        QVERIFY(portrait && portrait->format == u"jpg");
        const auto logo = waitForResult(loadImage(textMember(participant["company"], "logo")));
        QVERIFY(logo && logo->format == u"png");
    }

    void dataUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("format");
        // The bytes are not a real PNG. The rows therefore show that loading a data URL goes by
        // its media type and Base64 text and doesn't decode the picture.
        const QString payload = QString::fromLatin1(QByteArray("\x89PNG fake").toBase64());
        QTest::newRow("png") << "data:image/png;base64," + payload << "png";
        // The media type is matched without regard to case, and both jpeg and jpg give the format
        // "jpg". An empty expected format means that nothing is loaded.
        QTest::newRow("jpeg upper case") << "data:IMAGE/JPEG;base64," + payload << "jpg";
        QTest::newRow("jpg") << "data:image/jpg;base64," + payload << "jpg";
        QTest::newRow("svg") << "data:image/svg+xml;base64," + payload << "";
        QTest::newRow("no base64 marker") << "data:image/png," + payload << "";
        QTest::newRow("parameters") << "data:image/png;charset=x;base64," + payload << "";
        QTest::newRow("empty media type") << "data:;base64," + payload << "";
        QTest::newRow("empty payload") << QStringLiteral("data:image/png;base64,") << "";
        // Many Base64 decoders skip a line break; here one within the payload, after its fourth
        // character, makes the whole address invalid.
        QTest::newRow("line break") << "data:image/png;base64," + payload.left(4) + "\n" + payload.mid(4)
                                    << "";
        // The payload must reach the end of the text; "$" would let a final line break through.
        QTest::newRow("final line break") << "data:image/png;base64," + payload + "\n"
                                          << "";
        QTest::newRow("final carriage return and line break") << "data:image/png;base64," + payload + "\r\n"
                                                              << "";
        QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,@@@@") << "";
        QTest::newRow("empty url") << QString() << "";
    }

    void dataUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, format);
        const std::optional<LoadedImage> image = waitForResult(loadImage(url));
        // A failed load becomes an empty text, so rejected addresses and loaded pictures are
        // checked against the same column.
        QCOMPARE(image ? image->format : QString(), format);
        if (image)
            QCOMPARE(image->bytes, QByteArray("\x89PNG fake"));
    }

    void settingsReadWithTheirFallbacks()
    {
        // Only one switch and the label width are given; the rest of the job has to come from the
        // fallbacks. An absent labelHeight leaves heightMm empty, which means a continuous label.
        BadgeSettings settings
            = Json::parse("{\"config\":{\"showQrCode\":true},\"printer\":{\"labelWidth\":54}}");
        const BadgeJob job = badgeJobFromSettings(settings);
        QCOMPARE(job.options.templateId, QStringLiteral("classic"));
        QCOMPARE(job.input.dateFormat, QStringLiteral("dd.MM.yyyy"));
        QCOMPARE(job.input.widthMm, 54.0);
        QVERIFY(!job.input.heightMm);
        QVERIFY(job.input.config.showQrCode);
        QVERIFY(!job.input.config.showEmail); // a missing switch is off
        QVERIFY(!job.input.blackAndWhite && !job.input.rotate);
    }

    void jobsFromJson_data()
    {
        // An empty error column marks a job that has to be accepted. The other rows compare the
        // full message, so the wording and the name of the member are part of what is tested.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("valid") << "{\"participant\":{\"id\":1}}"
                               << "";
        QTest::newRow("not an object") << "[1]"
                                       << "A badge job must be a JSON object";
        QTest::newRow("no participant") << "{}"
                                        << "\"participant\" must be an object";
        QTest::newRow("event not an object") << "{\"participant\":{},\"event\":\"x\"}"
                                             << "\"event\" must be an object";
        QTest::newRow("colour not a text") << "{\"participant\":{},\"mainColor\":5}"
                                           << "\"mainColor\" must be a text";
        QTest::newRow("language") << "{\"participant\":{},\"language\":\"fr\"}"
                                  << "\"language\" must be \"en\" or \"de\"";
        // The text "62" isn't read as a number, and the message gives the member's full path
        // within the job.
        QTest::newRow("width not a number")
            << "{\"participant\":{},\"badgeSettings\":{\"printer\":{\"labelWidth\":\"62\"}}}"
            << "\"badgeSettings.printer.labelWidth\" must be a number";
        QTest::newRow("width zero")
            << "{\"participant\":{},\"badgeSettings\":{\"printer\":{\"labelWidth\":0}}}"
            << "The label width must be between 1 and 1000 mm (it is 0 mm)";
        QTest::newRow("absurd width")
            << "{\"participant\":{},\"badgeSettings\":{\"printer\":{\"labelWidth\":1e30}}}"
            << "The label width must be between 1 and 1000 mm (it is 1e+30 mm)";
        // 1000 mm is allowed for a width in general, but on continuous stock the length follows
        // from it. 625 * 1.6 is exactly 1000, the limit for a height, hence the lower bound in the
        // message.
        QTest::newRow("wide continuous label: the width named")
            << "{\"participant\":{},\"badgeSettings\":{\"printer\":{\"labelWidth\":1000}}}"
            << "The label width must be between 1 and 625 mm on a continuous label (it is 1000 mm)";
        // This row is valid, so the test also checks showQrCode. It has to be set here, because
        // once settings are present a missing switch counts as off.
        QTest::newRow("widest continuous label")
            << "{\"participant\":{},\"badgeSettings\":{\"config\":{\"showQrCode\":true},"
               "\"printer\":{\"labelWidth\":625}}}"
            << "";
        QTest::newRow("height too large")
            << "{\"participant\":{},\"badgeSettings\":{\"printer\":{\"labelWidth\":62,\"labelHeight\":1e9}}}"
            << "The label height must be between 1 and 1000 mm (it is 1e+09 mm)";
    }

    void jobsFromJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, error);
        try {
            const BadgeJob job = badgeJobFromJson(Json::parse(json.toStdString()));
            // Reached only when nothing was thrown: a row that expects an error fails here, as its
            // message isn't empty.
            QCOMPARE(QString(), error);
            QCOMPARE(job.input.language, QStringLiteral("en"));
            // A job without badgeSettings gets the default configuration with the QR code on,
            // unlike settings that merely omit the switch.
            QVERIFY(job.input.config.showQrCode); // defaults when there are no settings
        } catch (const Error& e) {
            QCOMPARE(e.message(), error);
        }
    }
};

// Creates a QCoreApplication, so the waits have an event loop but no display is needed; QImage
// works without one. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TstBadgeFormat)
#include "tst_badgeformat.moc"
