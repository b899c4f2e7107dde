#include "badge/TextFit.h"
#include "badge/TextLayout.h"
#include "BadgeFonts.h"

#include <cmath>
#include <QTest>

using namespace tessaly::badge;

namespace {
const QString ell(ellipsis);
}

class TstBadgeText : public QObject {
    Q_OBJECT

    std::shared_ptr<const PdfFont> bold;
    std::shared_ptr<const PdfFont> regular;

    double width(const QString& text, double size) const { return measureLine(text, *bold, size); }

private Q_SLOTS:
    void initTestCase()
    {
        regular = badgeFont(regularFontPath);
        bold = badgeFont(boldFontPath);
        QCOMPARE(bold->unitsPerEm(), 2048);
    }

    // Width is the sum of the shaped glyphs' advances: no kerning ("AV" is "A" + "V").
    void measureIsPlainAdvances()
    {
        QCOMPARE(
            width(QStringLiteral("AV"), 18), width(QStringLiteral("A"), 18) + width(QStringLiteral("V"), 18));
        QCOMPARE(width(QStringLiteral("Abc"), 20), 2 * width(QStringLiteral("Abc"), 10));
        QCOMPARE(width(QString(), 12), 0.0);
    }

    void wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widthOf"); // maximum width = width of this text at 18 pt (+0.01)
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QString() << QStringLiteral("Anna") << 2 << QStringList();
        QTest::newRow("only white space")
            << QStringLiteral(" \t\u00a0 ") << QStringLiteral("Anna") << 2 << QStringList();
        QTest::newRow("fits one line") << QStringLiteral("Anna Berg") << QStringLiteral("Anna Berg") << 2
                                       << QStringList {QStringLiteral("Anna Berg")};
        QTest::newRow("white space normalised")
            << QStringLiteral("  Anna\t\u00a0 Lena\n\u2003Berg  ") << QStringLiteral("Anna Lena Berg") << 2
            << QStringList {QStringLiteral("Anna Lena Berg")};
        QTest::newRow("exactly two lines, no ellipsis")
            << QStringLiteral("Anna Berg") << QStringLiteral("Anna") << 2
            << QStringList {QStringLiteral("Anna"), QStringLiteral("Berg")};
        // "…" is wider than "M": one more character goes to make room.
        QTest::newRow("long word broken, rest dropped, marked")
            << QStringLiteral("MMMMMMMMMM") << QStringLiteral("MMM") << 2
            << QStringList {QStringLiteral("MMM"), QStringLiteral("M") + ell};
        QTest::newRow("long word broken over one more line")
            << QStringLiteral("MMMMMM") << QStringLiteral("MMMM") << 3
            << QStringList {QStringLiteral("MMMM"), QStringLiteral("MM")};
        // Two pieces on the lines and two words in the text, but a word was dropped: marked.
        QTest::newRow("broken word then a dropped word")
            << QStringLiteral("MMMMMM MM") << QStringLiteral("MMMM") << 2
            << QStringList {QStringLiteral("MMMM"), QStringLiteral("MM") + ell};
        QTest::newRow("broken word wholly held, no ellipsis")
            << QStringLiteral("MMMMMM") << QStringLiteral("MMMM") << 2
            << QStringList {QStringLiteral("MMMM"), QStringLiteral("MM")};
        QTest::newRow("surrogate pairs stay whole")
            << QStringLiteral("\U0001F600\U0001F600\U0001F600") << QString() << 2
            << QStringList {QStringLiteral("\U0001F600"), ell};
    }

    void wrap()
    {
        QFETCH(QString, text);
        QFETCH(QString, widthOf);
        QFETCH(int, maxLines);
        QFETCH(QStringList, expected);
        const double maxWidth = widthOf.isEmpty() ? 0 : width(widthOf, 18) + 0.01;
        QCOMPARE(wrapText(text, *bold, 18, maxWidth, maxLines), expected);
    }

    // At zero width nothing fits, not even "…": the last line is "…" alone when text is left.
    void wrapAtZeroWidthGivesOneCharacterPerLine()
    {
        QCOMPARE(
            wrapText(QStringLiteral("Abc de"), *bold, 12, 0, 2), (QStringList {QStringLiteral("A"), ell}));
        QCOMPARE(wrapText(QStringLiteral("Ab"), *bold, 12, 0, 5),
            (QStringList {QStringLiteral("A"), QStringLiteral("b")}));
    }

    // The last line loses characters (a space like any other) until it fits with "…".
    void wrapEllipsisFitsTheWidth()
    {
        const double maxWidth = width(QStringLiteral("Anna Be"), 18);
        const QStringList lines = wrapText(QStringLiteral("Xy Anna Berg Cole"), *bold, 18, maxWidth, 2);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(ellipsis));
        QVERIFY(width(lines.last(), 18) <= maxWidth);
        QVERIFY(width(lines.last().chopped(1) + QStringLiteral("Q") + ell, 18) > maxWidth
            || lines.last().size() == 1);
    }

    void fit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<QStringList>("lines");

        // The maximum width is that of 18 pt bold "Maximilian" (+ a hair).
        QTest::newRow("fits at 18") << QStringLiteral("Maximilian") << 18.0
                                    << QStringList {QStringLiteral("Maximilian")};
        QTest::newRow("two words, one per line, stays 18")
            << QStringLiteral("Maximilian Maximilian") << 18.0
            << QStringList {QStringLiteral("Maximilian"), QStringLiteral("Maximilian")};
        QTest::newRow("empty text") << QString() << 18.0 << QStringList();
    }

    void fit()
    {
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(QStringList, lines);
        const double maxWidth = width(QStringLiteral("Maximilian"), 18) + 0.01;
        const TextFit fit = fitText(text, *bold, 18, 10, maxWidth, 2);
        QCOMPARE(fit.size, size);
        QCOMPARE(fit.lines, lines);
    }

    void fitShrinksUntilTheWordsFit()
    {
        // Three words that need two lines only at a smaller size.
        const QString text = QStringLiteral("Anna Lena Berg");
        const double maxWidth = width(QStringLiteral("Anna Lena"), 14) + 0.01;
        const TextFit fit = fitText(text, *bold, 18, 10, maxWidth, 2);
        QVERIFY(fit.size < 18 && fit.size > 10);
        QCOMPARE(fit.lines.join(u' '), text);
        QCOMPARE(std::fmod(fit.size, 0.5), 0.0);
        // One step larger would not have held all three words.
        const QStringList larger = wrapText(text, *bold, fit.size + 0.5, maxWidth, 2);
        QVERIFY(larger.join(u' ') != text);
    }

    void fitGivesUpAtTheSmallestSize()
    {
        const double maxWidth = width(QStringLiteral("Anna"), 10) + 0.01;
        const TextFit fit = fitText(QStringLiteral("Anna Anna Anna Anna"), *bold, 18, 10, maxWidth, 2);
        QCOMPARE(fit.size, 10.0);
        QCOMPARE(fit.lines.size(), 2);
        QCOMPARE(fit.lines.first(), QStringLiteral("Anna"));
        QVERIFY(fit.lines.last().endsWith(ellipsis));
        QVERIFY(measureLine(fit.lines.last(), *bold, 10) <= maxWidth);
    }

    void fitKeepsOrMarksTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<double>("size");
        QTest::addColumn<QStringList>("lines");
        const double classic62 = 52 * 72 / 25.4; // the classic name's width on a 62 mm label
        const double mmm10 = width(QStringLiteral("MMM"), 10) + 0.01;
        QTest::newRow("long surname is not dropped for a larger size")
            << QStringLiteral("Maximilian-Alexander von Wolfeschlegelsteinhausenbergerdorff") << classic62
            << 10.0
            << QStringList {QStringLiteral("Maximilian-Alexander von"),
                   QStringLiteral("Wolfeschlegelsteinhausenb") + ell};
        QTest::newRow("two lines at the largest size")
            << QStringLiteral("Christopher Montgomery") << classic62 << 18.0
            << QStringList {QStringLiteral("Christopher"), QStringLiteral("Montgomery")};
        QTest::newRow("short word and a word too long at every size")
            << QStringLiteral("Al MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM") << classic62 << 10.0
            << QStringList {QStringLiteral("Al"), QStringLiteral("MMMMMMMMMMMMMM") + ell};
        QTest::newRow("single word broken, its end dropped") << QStringLiteral(
            "MMMMMMMMMM") << mmm10 << 10.0 << QStringList {QStringLiteral("MMM"), QStringLiteral("M") + ell};
        QTest::newRow("single word broken, wholly held") << QStringLiteral(
            "MMMMM") << mmm10 << 10.0 << QStringList {QStringLiteral("MMM"), QStringLiteral("MM")};
    }

    // A size is taken only when its lines hold the whole text; when even the smallest cannot,
    // the smallest is used and the last line ends in "…".
    void fitKeepsOrMarksTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(double, maxWidth);
        QFETCH(double, size);
        QFETCH(QStringList, lines);
        const TextFit fit = fitText(text, *bold, 18, 10, maxWidth, 2);
        QCOMPARE(fit.lines, lines);
        QCOMPARE(fit.size, size);
        for (const QString& line : fit.lines)
            QVERIFY(measureLine(line, *bold, fit.size) <= maxWidth);
    }

    void truncate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << 10.0 << QString();
        QTest::newRow("fits") << QStringLiteral("Anna") << 1000.0 << QStringLiteral("Anna");
        QTest::newRow("nothing fits") << QStringLiteral("Anna") << 0.5 << ell;
    }

    void truncate()
    {
        QFETCH(QString, text);
        QFETCH(double, maxWidth);
        QFETCH(QString, expected);
        QCOMPARE(truncateText(text, *regular, 9, maxWidth), expected);
    }

    void truncateShortensToTheWidth()
    {
        const double maxWidth = measureLine(QStringLiteral("someone@exam"), *regular, 9);
        const QString line = truncateText(QStringLiteral("someone@example.com"), *regular, 9, maxWidth);
        QVERIFY(line.endsWith(ellipsis));
        QVERIFY(QStringLiteral("someone@example.com").startsWith(line.chopped(1)));
        QVERIFY(measureLine(line, *regular, 9) <= maxWidth);
    }

    // Characters the font lacks, control characters and lone surrogates are measured as the
    // missing-glyph shape and never fail.
    void oddTextNeverFails()
    {
        const QString odd
            = QStringLiteral("\U0001F600 \u0007\u4e2d\u6587 \u0627\u0644") + QChar(0xD800) + u'x';
        QVERIFY(measureLine(odd, *bold, 12) > 0);
        QVERIFY(!wrapText(odd, *bold, 12, 30, 2).isEmpty());
        QVERIFY(!fitText(odd, *bold, 18, 10, 30, 2).lines.isEmpty());
        QVERIFY(!truncateText(odd, *bold, 8, 20).isEmpty());
        const std::vector<PdfFont::Glyph> glyphs = bold->shape(QStringLiteral("\U0001F600"));
        QCOMPARE(glyphs.size(), std::size_t(1));
        QCOMPARE(glyphs.front().id, 0);
    }

    void rightToLeftLettersKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic first") << QStringLiteral("\u0645\u062d\u0645\u062f Ali");
        QTest::newRow("Hebrew first") << QStringLiteral("\u05e9\u05d8\u05e8\u05d0\u05d5\u05e1 Group");
        QTest::newRow("Latin first") << QStringLiteral("Ali \u0645\u062d\u0645\u062f");
    }

    // The badge font's own shaping keeps the order the text is written in: a first Arabic or
    // Hebrew letter must not turn it round (drawing orders right-to-left runs by the bidi rules).
    void rightToLeftLettersKeepTheirOrder()
    {
        QFETCH(QString, text);
        QString shaped;
        for (const PdfFont::Glyph& glyph : bold->shape(text))
            shaped += glyph.text;
        QCOMPARE(shaped, text);
    }

    void otherScriptsBreakWhereUnicodeAllows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widthOf");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("between Chinese characters")
            << QStringLiteral("王小明王小明王小明") << QStringLiteral("王小明王小")
            << QStringList {QStringLiteral("王小明王小"), QStringLiteral("明王小明")};
        QTest::newRow("between Thai words, by dictionary")
            << QStringLiteral("สมชายใจดี") << QStringLiteral("สมชายใ")
            << QStringList {QStringLiteral("สมชาย"), QStringLiteral("ใจดี")};
        QTest::newRow("at blanks in Arabic")
            << QStringLiteral("محمد عبدالله") << QStringLiteral("عبدالله")
            << QStringList {QStringLiteral("محمد"), QStringLiteral("عبدالله")};
    }

    // Lines of other scripts are measured in their fallback fonts and break where Unicode line
    // breaking allows, without an ellipsis when the text fits.
    void otherScriptsBreakWhereUnicodeAllows()
    {
        QFETCH(QString, text);
        QFETCH(QString, widthOf);
        QFETCH(QStringList, expected);
        QVERIFY(width(widthOf, 18) > 0);
        const QStringList lines = wrapText(text, *bold, 18, width(widthOf, 18) + 0.01, 2);
        QCOMPARE(lines, expected);
    }

    // A name the badge font lacks is as wide as its glyphs in the fallback font, not as a row
    // of missing-glyph boxes, and shrinks until it fits.
    void otherScriptsShrinkLikeLatin()
    {
        const QString name = QStringLiteral("王小明");
        QVERIFY(std::abs(width(name, 10) - 30) < 1.5); // CJK glyphs are one em wide
        const TextFit fit = fitText(QStringLiteral("王小明王小明王小明"), *bold, 18, 10, width(name, 12), 3);
        QCOMPARE(fit.size, 12.0);
        QCOMPARE(fit.lines.size(), 3);
    }

    void longThaiNameStaysInItsBox()
    {
        const QString name = QStringLiteral("สมชายใจดี").repeated(222).left(2000);
        const TextFit fit = fitText(name, *bold, 18, 10, 150, 2);
        QCOMPARE(fit.size, 10.0);
        QCOMPARE(fit.lines.size(), 2);
        QVERIFY(fit.lines.last().endsWith(ell));
        for (const QString& line : fit.lines)
            QVERIFY(measureLine(line, *bold, fit.size) <= 150);
        const QString shortened = truncateText(name, *regular, 9, 100);
        QVERIFY(shortened.endsWith(ell) && measureLine(shortened, *regular, 9) <= 100);
    }

    void centring()
    {
        QCOMPARE(centerOffset(100, 10), 45.0);
        QCOMPARE(centerOffset(100, 120), -10.0);
    }
};

QTEST_GUILESS_MAIN(TstBadgeText)
#include "tst_badgetext.moc"
