#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"
#include "badge/BadgeResources.h"
#include "badge/BlockingWait.h"
#include "badge/Deflate.h"
#include "badge/PdfImage.h"
#include "host/Error.h"

#include <memory>
#include <QBuffer>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QImage>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// A tiny HTTP/1.0 server on an ephemeral loopback port that counts the requests per path.
class PictureServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray extraHeaders; // "Name: value\r\n" lines
    };

    PictureServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://localhost:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void route(const QByteArray& path, Route route) { m_routes.insert(path, std::move(route)); }
    int hits(const QByteArray& path) const { return m_hits.value(path); }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray path = request.split(' ').value(1);
        m_pending.remove(socket);
        ++m_hits[path];
        const Route route = m_routes.value(path, Route {404, "text/plain", "not found", {}});
        QByteArray response = "HTTP/1.0 " + QByteArray::number(route.status) + " X\r\n";
        if (!route.contentType.isEmpty())
            response += "Content-Type: " + route.contentType + "\r\n";
        if (!route.extraHeaders.contains("Content-Length"))
            response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        response += route.extraHeaders + "\r\n" + route.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QByteArray, int> m_hits;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage sample(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    return image;
}

QByteArray build(const BadgeInput& input, const QString& templateId = QStringLiteral("classic"))
{
    BadgeBuildOptions options;
    options.templateId = templateId;
    return waitForResult(buildBadgePdf(input, options));
}

std::map<QString, std::shared_ptr<const PdfImage>> embed(const QStringList& urls, bool blackAndWhite)
{
    return waitForResult(embedImages(urls, blackAndWhite));
}

QString dataUrl(const QByteArray& bytes, const char* mediaType)
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(mediaType))
        + QString::fromLatin1(bytes.toBase64());
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(value >> shift));
}

// An opaque 8-bit RGB PNG whose image data is `idat` exactly as given.
QByteArray rgbPng(int width, int height, const QByteArray& idat)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&](const char* type, const QByteArray& data) {
        appendBigEndian(png, quint32(data.size()));
        const qsizetype start = png.size();
        png.append(type, 4);
        png.append(data);
        appendBigEndian(png, crc32Of(png.constData() + start, std::size_t(png.size() - start)));
    };
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append("\x08\x02\x00\x00\x00", 5);
    chunk("IHDR", header);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return png;
}

// Rows of varied pixels, each with filter type 0.
QByteArray pngRows(int width, int height)
{
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        rows.append('\0');
        for (int x = 0; x < 3 * width; ++x)
            rows.append(char((x * 37 + y * 11) & 0xff));
    }
    return rows;
}

BadgeInput everyElement()
{
    BadgeInput input;
    input.participant = Json::parse("{\"id\": 42, \"firstName\": \"Alex\", \"lastName\": \"Morgan\", "
                                    "\"position\": \"Head of Innovation\", \"email\": \"alex@example.com\", "
                                    "\"company\": {\"name\": \"Northwind\", \"type\": {\"id\": 2}}}");
    input.event = Json::parse("{\"name\": \"Summit\", \"startTime\": \"2026-06-15T09:00:00+02:00\"}");
    input.config = BadgeConfig::allOn();
    input.platformUrl = QStringLiteral("https://events.example.org/home");
    input.mainColor = QStringLiteral("#e11d48");
    return input;
}

// The single page of a PDF.
struct ParsedPdf {
    std::shared_ptr<QPDF> pdf = std::make_shared<QPDF>();
    QByteArray bytes;
    mutable QPDFObjectHandle page;

    explicit ParsedPdf(QByteArray data)
        : bytes(std::move(data))
    {
        pdf->processMemoryFile("badge.pdf", bytes.constData(), std::size_t(bytes.size()));
        page = QPDFPageDocumentHelper(*pdf).getAllPages().at(0).getObjectHandle();
    }
};

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

} // namespace

class TstBadgePdf : public QObject {
    Q_OBJECT

    PictureServer server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        server.route("/logo.png", {200, "image/png", encoded(sample(40, 20), "PNG"), {}});
        server.route("/face.jpg", {200, "image/jpeg", encoded(sample(30, 30), "JPEG"), {}});
        // Named PNG, served as a JPEG with a neutral content type.
        server.route("/photo.png", {200, "application/octet-stream", encoded(sample(30, 30), "JPEG"), {}});
        server.route("/typed", {200, "image/PNG", encoded(sample(10, 10), "PNG"), {}});
        server.route("/vector.svg", {200, "image/svg+xml", "<svg/>", {}});
        server.route("/huge.png", {200, "image/png", QByteArray(1024, 'x'), "Content-Length: 22020096\r\n"});
        server.route("/away.png", {302, {}, {}, "Location: http://example.org/x.png\r\n"});
    }

    void pageSizeAndRotation_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<double>("expectedHeight");
        QTest::newRow("62 continuous") << 62.0 << std::optional<double>() << false << 99.0;
        QTest::newRow("62 continuous rotated") << 62.0 << std::optional<double>() << true << 99.0;
        // 46 mm would run the text under the QR code: the page grows to hold every element.
        QTest::newRow("29 continuous, every element") << 29.0 << std::optional<double>() << false << 69.0;
        QTest::newRow("102 continuous") << 102.0 << std::optional<double>() << false << 163.0;
        QTest::newRow("62 x 29 rotated") << 62.0 << std::optional(29.0) << true << 29.0;
    }

    void pageSizeAndRotation()
    {
        QFETCH(double, width);
        QFETCH(std::optional<double>, height);
        QFETCH(bool, rotate);
        QFETCH(double, expectedHeight);
        BadgeInput input = everyElement();
        input.widthMm = width;
        input.heightMm = height;
        input.rotate = rotate;
        // The size handed to callers is the page's, unrotated, as the MediaBox gives it.
        const BadgeDocument document = waitForResult(buildBadgeDocument(input, {}));
        QCOMPARE(document.pageSizeMm.width, width);
        QCOMPARE(document.pageSizeMm.height, expectedHeight);
        const ParsedPdf parsed(document.pdf);
        QPDFObjectHandle box = parsed.page.getKey("/MediaBox");
        QCOMPARE(box.getArrayItem(0).getNumericValue(), 0.0);
        QVERIFY(std::fabs(box.getArrayItem(2).getNumericValue() - mmToPt(width)) < 0.001);
        QVERIFY(std::fabs(box.getArrayItem(3).getNumericValue() - mmToPt(expectedHeight)) < 0.001);
        if (rotate)
            QCOMPARE(parsed.page.getKey("/Rotate").getIntValueAsInt(), 90);
        else
            QVERIFY(!parsed.page.hasKey("/Rotate"));
    }

    void labelSizeOutOfRangeFails_data()
    {
        QTest::addColumn<double>("width");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("too wide") << 1200.0;
    }

    void labelSizeOutOfRangeFails()
    {
        QFETCH(double, width);
        BadgeInput input = everyElement();
        input.widthMm = width;
        try {
            build(input);
            QFAIL("the build should fail");
        } catch (const Error& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("The label width must be between 1 and 1000 mm")));
        }
    }

    // Both fonts are embedded, also when one of them draws nothing: as TrueType subsets with
    // the subset naming, far smaller than the files.
    void bothFontsCut()
    {
        BadgeInput input;
        input.participant = Json::object();
        const ParsedPdf parsed(build(input));
        QPDFObjectHandle fonts = parsed.page.getKey("/Resources").getKey("/Font");
        QStringList names;
        static const QRegularExpression tag(QStringLiteral("^[A-Z]{6}\\+"));
        for (const std::string& key : fonts.getKeys()) {
            QPDFObjectHandle descriptor
                = fonts.getKey(key).getKey("/DescendantFonts").getArrayItem(0).getKey("/FontDescriptor");
            const QString name = QString::fromStdString(descriptor.getKey("/FontName").getName()).mid(1);
            QVERIFY2(tag.match(name).hasMatch(), qPrintable(name));
            names << QString(name).remove(tag);
            QPDFObjectHandle file = descriptor.getKey("/FontFile2");
            const std::shared_ptr<Buffer> data = file.getStreamData(qpdf_dl_generalized);
            const QByteArray bytes(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
            QCOMPARE(file.getDict().getKey("/Length1").getIntValue(), qint64(bytes.size()));
            QVERIFY(bytes.startsWith(QByteArray::fromHex("00010000")));
            QVERIFY2(bytes.size() < 40 * 1024, qPrintable(QString::number(bytes.size())));
        }
        names.sort();
        QCOMPARE(names, (QStringList {"Inter-Bold", "Inter-Regular"}));
    }

    void outputs()
    {
        const BadgeInput input = everyElement();
        const QByteArray bytes = build(input);
        QVERIFY(bytes.startsWith("%PDF-1.4"));
        const QString base64 = waitForResult(buildBadgePdfBase64(input, {}));
        QVERIFY(!base64.contains(u'\n'));
        const QByteArray decoded = QByteArray::fromBase64(base64.toLatin1());
        QVERIFY(decoded.startsWith("%PDF-1.4"));
        const BadgePdfBlob blob = waitForResult(buildBadgePdfBlob(input, {}));
        QCOMPARE(blob.mediaType, QStringLiteral("application/pdf"));
        QVERIFY(blob.bytes.startsWith("%PDF-1.4"));
    }

    void qrCodeDecodesToTheProfileUrl_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<bool>("blackAndWhite");
        QTest::newRow("classic") << "classic" << false;
        QTest::newRow("modern, black and white") << "modern" << true;
    }

    void qrCodeDecodesToTheProfileUrl()
    {
        QFETCH(QString, templateId);
        QFETCH(bool, blackAndWhite);
        if (!haveTool("pdftoppm") || !haveTool("zbarimg"))
            QSKIP("pdftoppm and zbarimg are needed");
        BadgeInput input = everyElement();
        input.blackAndWhite = blackAndWhite;
        QTemporaryDir dir;
        QFile pdf(dir.filePath(QStringLiteral("badge.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(build(input, templateId));
        pdf.close();
        QProcess render;
        render.start(QStringLiteral("pdftoppm"),
            {"-r", "300", "-png", "-singlefile", pdf.fileName(), dir.filePath("page")});
        QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
        QProcess scan;
        scan.start(QStringLiteral("zbarimg"), {"-q", "--raw", dir.filePath("page.png")});
        QVERIFY(scan.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(),
            QStringLiteral("https://events.example.org/users/alex-morgan/42"));
    }

    void noQrCodeWithoutPlatformAddress()
    {
        BadgeInput input = everyElement();
        const ParsedPdf with(build(input));
        input.platformUrl.clear();
        const ParsedPdf without(build(input));
        QVERIFY(with.page.getKey("/Resources").hasKey("/XObject"));
        QVERIFY(!without.page.getKey("/Resources").hasKey("/XObject"));
    }

    // A name so long that its profile address fits no QR code: the badge is made without the
    // code, and the warning names the participant.
    void profileAddressTooLongForAQrCode()
    {
        BadgeInput input = everyElement();
        input.participant["firstName"] = std::string(3000, 'x');
        input.participant["lastName"] = "Long";
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^QR code left off the badge of \"x{60}…\" \\(id 42\\) - the "
                                              "profile address is too long for a QR code \\(\\d+ bytes\\)$")));
        const ParsedPdf parsed(build(input));
        QVERIFY(!parsed.page.getKey("/Resources").hasKey("/XObject"));
    }

    // Texts the fonts cannot show are drawn as the missing-glyph shape; the build succeeds.
    void oddTextsBuild()
    {
        BadgeInput input = everyElement();
        input.participant["firstName"] = "\xF0\x9F\x98\x80 \x07Zo\xC3\xAB";
        input.participant["lastName"] = "\xE4\xB8\xAD\xE6\x96\x87 \xD8\xA7\xD9\x84";
        input.event["name"] = "Tab\there\r\nnew line";
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            const ParsedPdf parsed(build(input, templateId));
            const std::shared_ptr<Buffer> content
                = parsed.page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
            // Text that the glyphs cannot give back keeps its characters for copying.
            QVERIFY(
                QByteArray(reinterpret_cast<const char*>(content->getBuffer()), qsizetype(content->getSize()))
                    .contains("/ActualText"));
        }
    }

    // Same URL as event logo and company logo: one request, also over several builds.
    void onePictureRequestPerUrl()
    {
        BadgeInput input = everyElement();
        input.logo = server.url("/logo.png");
        input.participant["company"]["logo"] = toStd(server.url("/logo.png"));
        input.participant["profilePicture"] = toStd(server.url("/face.jpg"));
        const ParsedPdf first(build(input));
        build(input, QStringLiteral("modern"));
        input.blackAndWhite = true;
        build(input);
        QCOMPARE(server.hits("/logo.png"), 1);
        QCOMPARE(server.hits("/face.jpg"), 1);
        // Logo (twice drawn, one object), picture and QR code.
        QCOMPARE(first.page.getKey("/Resources").getKey("/XObject").getKeys().size(), std::size_t(3));
    }

    // Two loads asked for before either finishes share one request.
    void concurrentLoadsShareOneRequest()
    {
        server.route("/shared.png", {200, "image/png", encoded(sample(8, 8), "PNG"), {}});
        const QString url = server.url("/shared.png");
        QFuture<std::optional<LoadedImage>> first = loadImageCached(url);
        QFuture<std::optional<LoadedImage>> second = loadImageCached(url);
        QVERIFY(!first.isFinished());
        const auto a = waitForResult(qCoro(first).waitForFinished());
        const auto b = waitForResult(qCoro(second).waitForFinished());
        QVERIFY(a && b && a->format == u"png" && a->bytes == b->bytes);
        QCOMPARE(server.hits("/shared.png"), 1);
    }

    void failedPictureIsNotFetchedAgain()
    {
        const QString url = server.url("/missing.png");
        QVERIFY(embed({url}, false).empty());
        QVERIFY(embed({url}, false).empty());
        QVERIFY(embed({url}, true).empty());
        QCOMPARE(server.hits("/missing.png"), 1);
    }

    void pictureKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("warning");
        QTest::newRow("content type decides") << "/typed" << true << "";
        QTest::newRow("svg is not used") << "/vector.svg" << false << "";
        QTest::newRow("larger than 20 MB") << "/huge.png" << false << "Failed to load image";
        QTest::newRow("redirect to a refused address") << "/away.png" << false << "Failed to load image";
    }

    void pictureKinds()
    {
        QFETCH(QString, path);
        QFETCH(bool, embedded);
        QFETCH(QString, warning);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
        const QString url = server.url(path);
        QCOMPARE(embed({url}, false).count(url), std::size_t(embedded));
    }

    void refusedAndUnreachableAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("plain http elsewhere") << "http://example.org/logo.png";
        QTest::newRow("file") << "file:///etc/passwd.png";
        QTest::newRow("credentials") << "https://user:secret@example.org/logo.png";
        QTest::newRow("nobody listening") << "http://localhost:1/logo.png";
    }

    void refusedAndUnreachableAddresses()
    {
        QFETCH(QString, url);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to load image")));
        QVERIFY(embed({url}, false).empty());
    }

    // A PNG-named JPEG fails to embed in colour; black and white decodes it by its content.
    void pngNamedJpeg()
    {
        const QString url = server.url("/photo.png");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to embed image")));
        QVERIFY(embed({url}, false).empty());
        const auto converted = embed({url}, true);
        QCOMPARE(converted.size(), std::size_t(1));
        QCOMPARE(converted.begin()->second->width(), 30);
        QCOMPARE(server.hits("/photo.png"), 1);
    }

    void damagedPngIsLeftOutInBothModes_data()
    {
        QTest::addColumn<QByteArray>("png");
        const QByteArray rows = pngRows(16, 8);
        const QByteArray stream = zlibCompress(rows, 6);
        QTest::newRow("compressed data cut short") << rgbPng(16, 8, stream.left(stream.size() / 2));
        QTest::newRow("one row missing") << rgbPng(16, 8, zlibCompress(rows.chopped(1 + 3 * 16), 6));
        QByteArray badFilter = rows;
        badFilter[3 * (1 + 3 * 16)] = 9; // the fourth row's filter type
        QTest::newRow("unknown row filter") << rgbPng(16, 8, zlibCompress(badFilter, 6));
    }

    // An opaque PNG goes into the PDF without being decoded, so its data is checked first:
    // broken data is refused in colour as the decoder refuses it in black and white, and
    // both modes give the same badge.
    void damagedPngIsLeftOutInBothModes()
    {
        QFETCH(QByteArray, png);
        const QString url = dataUrl(png, "image/png");
        for (bool blackAndWhite : {false, true}) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to embed image")));
            QVERIFY2(embed({url}, blackAndWhite).empty(), blackAndWhite ? "black and white" : "colour");
        }
    }

    void intactPngIsEmbedded()
    {
        const QString url = dataUrl(rgbPng(16, 8, zlibCompress(pngRows(16, 8), 6)), "image/png");
        for (bool blackAndWhite : {false, true}) {
            const auto images = embed({url}, blackAndWhite);
            QCOMPARE(images.size(), std::size_t(1));
            QCOMPARE(images.begin()->second->width(), 16);
        }
    }

    // A JPEG is passed through undecoded, so a phone photo of 48 megapixels is used; in black
    // and white it must be decoded, and the pixel limit applies.
    void largeJpegPassesThroughInColourOnly()
    {
        QByteArray jpeg = encoded(sample(16, 12), "JPEG");
        const qsizetype frame = jpeg.indexOf("\xff\xc0");
        QVERIFY(frame > 0);
        jpeg[frame + 5] = char(6000 >> 8);
        jpeg[frame + 6] = char(6000 & 0xff);
        jpeg[frame + 7] = char(8000 >> 8);
        jpeg[frame + 8] = char(8000 & 0xff);
        const QString url = dataUrl(jpeg, "image/jpeg");
        const auto colour = embed({url}, false);
        QCOMPARE(colour.size(), std::size_t(1));
        QCOMPARE(colour.begin()->second->width(), 8000);
        QCOMPARE(colour.begin()->second->height(), 6000);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to embed image.*too large")));
        QVERIFY(embed({url}, true).empty());
    }

    void continuousPageGrowsWithItsContent_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<double>>("labelHeight");
        QTest::addColumn<QString>("personalization");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<double>("pageHeight");
        const std::optional<double> continuous;
        QTest::newRow("one-line name: 1.6 x the width") << "classic"
                                                        << "Alex Morgan" << continuous << "" << false << 99.0;
        // Two name lines put the event date at 83.8 mm, into the QR code from 80 mm: the page
        // grows until the flow (date and 1 mm) ends above the QR code, 19 mm above the bottom.
        QTest::newRow("two-line name") << "classic"
                                       << "Christopher Montgomery" << continuous << "" << false << 104.0;
        QTest::newRow("two-line name, rotated")
            << "classic"
            << "Christopher Montgomery" << continuous << "" << true << 104.0;
        QTest::newRow("fixed label keeps its size")
            << "classic"
            << "Christopher Montgomery" << std::optional(99.0) << "" << false << 99.0;
        QTest::newRow("personalised: no picture, no QR code")
            << "classic"
            << "Alex Morgan" << continuous << "Christopher Montgomery" << false << 99.0;
        QTest::newRow("modern") << "modern"
                                << "Christopher Montgomery" << continuous << "" << false << 99.0;
    }

    void continuousPageGrowsWithItsContent()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, name);
        QFETCH(std::optional<double>, labelHeight);
        QFETCH(QString, personalization);
        QFETCH(bool, rotate);
        QFETCH(double, pageHeight);
        BadgeInput input = everyElement();
        input.participant["firstName"] = toStd(name.section(u' ', 0, 0));
        input.participant["lastName"] = toStd(name.section(u' ', 1));
        input.participant["profilePicture"] = toStd(dataUrl(encoded(sample(30, 30), "JPEG"), "image/jpeg"));
        input.logo = dataUrl(encoded(sample(40, 20), "PNG"), "image/png");
        input.heightMm = labelHeight;
        input.personalization = personalization;
        input.rotate = rotate;
        const ParsedPdf parsed(build(input, templateId));
        QPDFObjectHandle box = parsed.page.getKey("/MediaBox");
        QVERIFY(std::fabs(box.getArrayItem(2).getNumericValue() - mmToPt(62)) < 0.001);
        QCOMPARE(std::round(box.getArrayItem(3).getNumericValue() / mmToPt(1) * 1000) / 1000, pageHeight);
        QCOMPARE(parsed.page.hasKey("/Rotate"), rotate);
    }

    void missingFontFailsAndStaysFailed()
    {
        for (int i = 0; i < 2; ++i) {
            try {
                waitForResult(qCoro(loadFontBytes(QStringLiteral(":/tessaly/badge/fonts/Missing.ttf")))
                                  .waitForFinished());
                QFAIL("the load should fail");
            } catch (const Error& e) {
                QCOMPARE(e.message(),
                    QStringLiteral("Failed to load font :/tessaly/badge/fonts/Missing.ttf: not found"));
            }
        }
    }

    void toolChecksItsInput()
    {
        QTemporaryDir dir;
        auto run = [&](const QByteArray& json, const QString& output) {
            QFile input(dir.filePath(QStringLiteral("input.json")));
            input.open(QIODevice::WriteOnly | QIODevice::Truncate);
            input.write(json);
            input.close();
            QProcess tool;
            tool.start(QStringLiteral(TESSALY_BADGE_TOOL), {input.fileName(), "-o", output});
            tool.waitForFinished(60000);
            return std::pair(tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardError()));
        };
        const QString pdf = dir.filePath(QStringLiteral("badge.pdf"));
        auto [status, error] = run("{\"participant\": []}", pdf);
        QCOMPARE(status, 2);
        QVERIFY(error.contains(QStringLiteral("\"participant\" must be an object")));
        QVERIFY(!QFile::exists(pdf));
        std::tie(status, error) = run("not json", pdf);
        QCOMPARE(status, 2);
        QVERIFY(!QFile::exists(pdf));
        // One bad element: nothing at all is written.
        const QString folder = dir.filePath(QStringLiteral("out"));
        std::tie(status, error) = run("[{\"participant\": {\"firstName\": \"A\"}}, {\"event\": {}}]", folder);
        QCOMPARE(status, 2);
        QVERIFY(error.contains(QStringLiteral("element 1")));
        QVERIFY(!QFile::exists(folder));

        std::tie(status, error) = run("{\"participant\": {\"firstName\": \"Ann\"}, \"badgeSettings\": "
                                      "{\"templateId\": \"modern\", \"printer\": {\"labelWidth\": 29}}}",
            pdf);
        QCOMPARE(status, 0);
        QVERIFY(QFile::exists(pdf));
        std::tie(status, error)
            = run("[{\"participant\": {\"firstName\": \"Ann\"}}, {\"participant\": {}}]", folder);
        QCOMPARE(status, 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList {"1-ann.pdf", "2.pdf"}));
    }
};

QTEST_GUILESS_MAIN(TstBadgePdf)
#include "tst_badgepdf.moc"
