// Badge build benchmark, run by hand (not a test): build/bin/bench_badge [ROUNDS]
// One badge with every element on (event logo, profile picture, company logo, QR code),
// caches warm, Base64 included; and fitText on a 60-character name.

#include "badge/BadgeBuilder.h"
#include "badge/BadgeResources.h"
#include "badge/BlockingWait.h"
#include "badge/PdfDocument.h"
#include "badge/Pictures.h"
#include "badge/TextFit.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <QBuffer>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QElapsedTimer>
#include <QImage>
#include <tuple>
#include <vector>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// The buffer writes straight into bytes, so the encoded picture is complete there once save()
// returns. The result carries the whole picture as text, and a build needs no file or server for
// it.
QString dataUrl(const QImage& image, const char* format, const char* mediaType)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(mediaType))
        + QString::fromLatin1(bytes.toBase64());
}

// Draws a gradient, red rising with x and green with y, so the encoders get varying content; a
// single flat colour would shrink to almost nothing. With alpha the opacity runs diagonally and
// starts again at 0 after 255. At width 400 the last column's red is 399 * 255 / 400 = 254.
QImage picture(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, 128, alpha ? (x + y) % 256 : 255));
    }
    return image;
}

// All four values are milliseconds. The first three come from the wall clock of single runs, cpu
// is an average over the runs.
struct Stats {
    double median;
    double p90;
    double fastest; // least disturbed by other work on a busy machine
    double cpu; // processor time of the whole process per run: what the run costs, whatever else runs
};

// This clock adds up the time of all the process's threads, so a run that works on several at once
// can show more processor time than wall time.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times each run on its own for the wall clock figures, but takes processor time once around the
// whole loop and divides it. rounds must be at least 1: with none, the division and the reads from
// times would have nothing to work on.
template <typename F> Stats measure(int rounds, F&& run)
{
    std::vector<double> times;
    QElapsedTimer timer;
    const double cpuBefore = processCpuMs();
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double cpu = (processCpuMs() - cpuBefore) / rounds;
    // Positions in the sorted times: 200 rounds give index 100 for the median and 180 for p90. A
    // single round gives index 0 for both, so all three wall clock values are then the same.
    return {times[times.size() / 2], times[times.size() * 9 / 10], times.front(), cpu};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // atoi() gives 0 for text that is no number, and max() lifts that and negative counts to 1,
    // which keeps measure() within its precondition.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    BadgeInput input;
    input.participant = Json::parse(
        "{\"id\": 4711, \"firstName\": \"Alexandra\", \"lastName\": \"Morgan-Whitfield\", "
        "\"position\": \"Head of Innovation and Partnerships\", \"email\": \"alexandra.morgan@example.com\", "
        "\"company\": {\"name\": \"Northwind Laboratories\", \"type\": {\"id\": 5}}}");
    input.participant["profilePicture"] = toStd(dataUrl(picture(400, 400, false), "JPEG", "image/jpeg"));
    input.participant["company"]["logo"] = toStd(dataUrl(picture(300, 100, true), "PNG", "image/png"));
    input.logo = dataUrl(picture(240, 80, false), "PNG", "image/png");
    input.event
        = Json::parse("{\"name\": \"Innovation Summit 2026\", \"startTime\": \"2026-06-15T09:00:00+02:00\"}");
    input.config = BadgeConfig::allOn();
    input.platformUrl = QStringLiteral("https://events.example.org");
    input.mainColor = QStringLiteral("#e11d48");
    input.language = QStringLiteral("de");

    // Both templates run in the same process, so the second one's first build can profit from
    // whatever the first left in the caches.
    for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
        BadgeBuildOptions options;
        options.templateId = templateId;
        QElapsedTimer cold;
        cold.start();
        QString base64 = waitForResult(buildBadgePdfBase64(input, options)); // fills the caches
        const double coldMs = double(cold.nsecsElapsed()) / 1e6;
        // Each run overwrites base64, so the size printed below is that of the last warm build.
        const Stats warm
            = measure(rounds, [&] { base64 = waitForResult(buildBadgePdfBase64(input, options)); });
        // Decoded again because Base64 is about a third longer than the bytes it stands for; the
        // figure printed is the PDF's own size.
        const qsizetype pdfBytes = QByteArray::fromBase64(base64.toLatin1()).size();
        std::printf(
            "%-8s first build %.1f ms; warm build + Base64: median %.2f ms, p90 %.2f ms, fastest %.2f ms, "
            "processor time %.2f ms; PDF %.1f KB\n",
            qPrintable(templateId), coldMs, warm.median, warm.p90, warm.fastest, warm.cpu, pdfBytes / 1024.0);
    }

    // The worked example as the template tests draw it (62 mm continuous, every element, an
    // event logo of 200 × 100, a portrait of 80 × 80 and a company logo of 120 × 60 pixels):
    // its size with the badge fonts cut, and whole as they were embedded before.
    {
        BadgeInput example = input;
        example.participant = Json::parse(
            "{\"id\": 7, \"firstName\": \"Alex\", \"lastName\": \"Morgan\", \"position\": \"Head of "
            "Innovation\", \"email\": \"alex@example.com\", \"company\": {\"name\": \"Northwind Labs\", "
            "\"type\": {\"id\": 1, \"name\": \"Startup\"}}}");
        example.participant["profilePicture"] = toStd(dataUrl(picture(80, 80, false), "JPEG", "image/jpeg"));
        example.participant["company"]["logo"] = toStd(dataUrl(picture(120, 60, true), "PNG", "image/png"));
        example.logo = dataUrl(picture(200, 100, false), "PNG", "image/png");
        const qsizetype cut = waitForResult(buildBadgePdf(example, {})).size();
        // The switch outlives the call, so it is turned off again right after the second build.
        // Left on, the measurements below would embed whole fonts too.
        embedBadgeFontsWhole(true);
        const qsizetype whole = waitForResult(buildBadgePdf(example, {})).size();
        embedBadgeFontsWhole(false);
        std::printf("worked example PDF: %.1f KB (badge fonts whole: %.1f KB)\n", cut / 1024.0, whole / 1024.0);
    }

    // A different name each build: the fonts are cut anew for every badge (no subset is reused).
    {
        // The runs below write their names into the shared input through the reference capture;
        // this copy puts the participant back afterwards for the later measurements.
        const Json participant = input.participant;
        int round = 0;
        const Stats fresh = measure(rounds, [&] {
            const int n = round++;
            // The first letter changes each round and the second every 26 rounds: n = 0 gives
            // "Alexaa", n = 27 gives "Alexbb". The pairs, and with them the full names, start
            // again only after 26 * 26 = 676 rounds.
            const QString first = QStringLiteral("Alex%1%2")
                                      .arg(QChar(u'a' + n % 26))
                                      .arg(QChar(u'a' + (n / 26) % 26));
            input.participant["firstName"] = toStd(first);
            // 7 and 26 share no factor, so 26 rounds in a row go through all 26 letters: A, H, O,
            // V, C and so on.
            input.participant["lastName"] = toStd(QStringLiteral("Morgan-%1").arg(QChar(u'A' + (n * 7) % 26)));
            waitForResult(buildBadgePdfBase64(input, {}));
        });
        std::printf("classic, a new name each build: median %.2f ms, p90 %.2f ms, fastest %.2f ms, "
                    "processor time %.2f ms\n",
            fresh.median, fresh.p90, fresh.fastest, fresh.cpu);
        input.participant = participant;
    }

    // Names in other scripts (drawn with fallback fonts) against a Latin one, same badge.
    {
        const Json latin = input.participant;
        std::printf("names (classic, every element, warm):\n");
        double latinMedian = 0;
        for (const auto& [label, first, last] : {std::tuple {"Latin", "Alexandra", "Morgan-Whitfield"},
                 std::tuple {"CJK", "\u5c0f\u660e", "\u738b"},
                 std::tuple {
                     "Arabic", "\u0645\u062d\u0645\u062f", "\u0639\u0628\u062f\u0627\u0644\u0644\u0647"}}) {
            input.participant["firstName"]
                = Json::parse(QStringLiteral("\"%1\"").arg(QLatin1String(first)).toStdString());
            input.participant["lastName"]
                = Json::parse(QStringLiteral("\"%1\"").arg(QLatin1String(last)).toStdString());
            QElapsedTimer firstBuild; // fonts looked up, parsed and subset
            firstBuild.start();
            QString base64 = waitForResult(buildBadgePdfBase64(input, {}));
            const double firstMs = double(firstBuild.nsecsElapsed()) / 1e6;
            const Stats warm
                = measure(rounds, [&] { base64 = waitForResult(buildBadgePdfBase64(input, {})); });
            // Still 0 only in the first pass, so the Latin row has to stay first in the list: its
            // median is what the others are divided by, and its own ratio prints as 1.00.
            if (latinMedian == 0)
                latinMedian = warm.median;
            std::printf("  %-7s first %.1f ms; median %.2f ms (%.2f x Latin), p90 %.2f ms, fastest %.2f ms; "
                        "PDF %.1f KB\n",
                label, firstMs, warm.median, warm.median / latinMedian, warm.p90, warm.fastest,
                QByteArray::fromBase64(base64.toLatin1()).size() / 1024.0);
        }
        input.participant = latin;
    }

    // The QR code alone: encoding, choosing the mask, the 512 × 512 PNG.
    const Stats qr = measure(rounds, [&] { makeQrPng(QStringLiteral("https://events.example.org/users/4711")); });
    std::printf("QR code alone: median %.3f ms, p90 %.3f ms, processor time %.3f ms\n", qr.median, qr.p90, qr.cpu);

    // Without the QR code, to show what the rest costs.
    input.config.showQrCode = false;
    // The switch stays off from here on. The fitText measurement below doesn't use input, so
    // nothing has to be restored.
    const Stats noQr = measure(rounds, [&] { waitForResult(buildBadgePdfBase64(input, {})); });
    std::printf("classic without QR code: median %.2f ms, p90 %.2f ms, processor time %.2f ms\n", noQr.median,
        noQr.p90, noQr.cpu);

    const auto bold = waitForResult(qCoro(loadBadgeFont(boldFontPath)).waitForFinished());
    const QString name = QStringLiteral("Maximiliane Josephine Friederike von Hohenberg-Wittelsbach I"); // 60
    // Ten times the rounds of the builds, 2000 by default. The font is loaded once outside the
    // lambda, so only the fitting is timed.
    const Stats fit = measure(rounds * 10, [&] {
        // 147.4 is the 52 mm of the printed line in points: 52 * 72 / 25.4 = 147.40. The 18 and 10
        // are the largest and smallest font size named there.
        const TextFit result = fitText(name, *bold, 18, 10, 147.4, 2, 0.5);
        Q_UNUSED(result);
    });
    // qsizetype is a different built-in type from platform to platform, so the cast makes the
    // argument match %lld.
    std::printf("fitText, %lld-character name, 52 mm, 18 to 10 pt: median %.3f ms, p90 %.3f ms\n",
        static_cast<long long>(name.size()), fit.median, fit.p90);
    return 0;
}
