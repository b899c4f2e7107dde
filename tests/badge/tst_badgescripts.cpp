/*
 * Builds badge PDFs and checks them from outside, as a reader or printer would see them. Names in
 * many scripts are drawn, saved to a temporary directory and read back through qpdf, pdftotext,
 * pdftoppm and Ghostscript. Helpers take the drawn codes from the page's content stream and the
 * CIDs from an embedded font, so that the two can be compared without help from the builder. Tiny
 * fonts assembled by hand exercise renumberCidsToGlyphIds alone. Other tests hold new output
 * against kept files and feed odd text through the builder. Without pdftotext the whole class is
 * skipped.
 */
#include "badge/BadgeBuilder.h"
#include "badge/BadgeFormat.h"
#include "badge/BlockingWait.h"
#include "badge/CffCids.h"

#include <algorithm>
#include <cstdint>
#include <map>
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
#include <vector>

using namespace tessaly;
using namespace tessaly::badge;

namespace {

// Blocks until the asynchronous build has finished, so a test can use the bytes at once. Options
// other than the template keep their defaults.
QByteArray build(const BadgeInput& input, const QString& templateId)
{
    BadgeBuildOptions options;
    options.templateId = templateId;
    return waitForResult(buildBadgePdf(input, options));
}

// Participant and event are made JSON objects explicitly; the event stays empty, and tests add a
// company or position to the returned input where they need one.
BadgeInput nameOnly(const QString& firstName, const QString& lastName)
{
    BadgeInput input;
    input.participant = Json::object();
    input.participant["firstName"] = firstName.toStdString();
    input.participant["lastName"] = lastName.toStdString();
    input.event = Json::object();
    return input;
}

// A program that cannot start, runs longer than 60 seconds or ends with a non-zero code yields a
// text such as "<pdftotext failed>". It never equals an expected name, and
// badInputStillGivesABadge recognises it by its leading "<".
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Text as a reader gives it back: the embedding marks a reader adds around right-to-left text
// dropped, white space collapsed.
QString plain(QString text)
{
    // The marks are dropped before the white space is collapsed, so that a space next to a mark at
    // either end is trimmed too. The form feed that pdftotext writes after a page counts as white
    // space and goes the same way.
    text.remove(QRegularExpression(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")));
    return text.simplified();
}

// The glyph ids drawn on the page (the characters kept for copying left aside).
QList<QByteArray> glyphIds(const QByteArray& pdf)
{
    // qpdf reads from the caller's buffer without copying it, so the PDF bytes must outlive this
    // document, and the object handles are used only while the document exists.
    QPDF document;
    document.processMemoryFile("badge.pdf", pdf.constData(), std::size_t(pdf.size()));
    QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle();
    const std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    const QByteArray content(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    QList<QByteArray> ids;
    // The optional group decides what a hex string is: a match begins as far left as possible, so
    // "/ActualText <0041>" is taken as one match with group 1 filled and is skipped, while a bare
    // "<0041>" leaves group 1 empty.
    static const QRegularExpression hex(QStringLiteral("(/ActualText )?<([0-9A-F]+)>"));
    for (const QRegularExpressionMatch& match : hex.globalMatch(QString::fromLatin1(content))) {
        if (!match.captured(1).isEmpty())
            continue;
        const QByteArray digits = match.captured(2).toLatin1();
        // Each code is two bytes, four hex digits: "<00250026>" gives "0025" and "0026". Digits
        // left over at the end are ignored.
        for (qsizetype i = 0; i + 4 <= digits.size(); i += 4)
            ids.append(digits.mid(i, 4));
    }
    return ids;
}

// A small reader of the charset of an OpenType font's CFF table: the CID (or SID) of every
// glyph, glyph 0 first. Empty when the font is not a CID-keyed CFF font.
std::vector<std::uint16_t> cffGlyphCids(const QByteArray& font)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(font.constData());
    const std::size_t size = std::size_t(font.size());
    // Reads a big-endian number of up to four bytes. Positions past the end count as zero bytes,
    // so a truncated table gives small numbers instead of a read beyond the buffer.
    auto big = [&](std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | (at + std::size_t(i) < size ? bytes[at + std::size_t(i)] : 0);
        return value;
    };
    std::size_t cff = 0;
    // The table count stands at byte 4 and the 16-byte table records begin at byte 12; the offset
    // of a table is at byte 8 of its record.
    for (std::uint32_t i = 0, tables = big(4, 2); i < tables; ++i) {
        if (font.mid(12 + 16 * qsizetype(i), 4) == "CFF ")
            cff = big(12 + 16 * i + 8, 4);
    }
    if (cff == 0)
        return {};
    // An INDEX: the bounds of entry 0 and where the INDEX ends.
    auto index = [&](std::size_t at, std::size_t& first, std::size_t& firstEnd) {
        const std::uint32_t count = big(at, 2);
        // An empty INDEX is only its two count bytes. The bounds of entry 0 are then left as the
        // caller set them.
        if (count == 0)
            return at + 2;
        const int offSize = int(big(at + 2, 1));
        // Offsets in an INDEX count from the byte before its data, hence the minus one. For the
        // name INDEX that cffFont writes at byte 4, with one entry and one-byte offsets 1 and 2,
        // base is 4 + 3 + 2 - 1 = 8; the entry is byte 9 and the INDEX ends at 10.
        const std::size_t base = at + 3 + (count + 1) * std::size_t(offSize) - 1;
        first = base + big(at + 3, offSize);
        firstEnd = base + big(at + 3 + std::size_t(offSize), offSize);
        // There is one offset more than there are entries, and the last one marks the end of the
        // data.
        return base + big(at + 3 + count * std::size_t(offSize), offSize);
    };
    std::size_t first = 0;
    std::size_t end = 0;
    // Byte 2 of the CFF header is the header's size, so the name INDEX starts there. Its end is
    // the start of the Top DICT INDEX, and the second call replaces the bounds with those of the
    // Top DICT.
    const std::size_t topIndex = index(cff + big(cff + 2, 1), first, end);
    index(topIndex, first, end);
    bool cidKeyed = false;
    std::int64_t operand = 0;
    std::size_t charset = 0;
    std::size_t charStrings = 0;
    // A DICT writes operands before their operator. Keeping just the latest operand is enough,
    // because the two operators whose values are wanted, charset and CharStrings, take one each.
    for (std::size_t at = first; at < end;) {
        const std::uint32_t b0 = bytes[at];
        if (b0 >= 32 && b0 <= 246) {
            // One-byte integers are stored with 139 added: 0x8b is 0, and the range is -107 to
            // 107.
            operand = std::int64_t(b0) - 139;
            at += 1;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte positive integers run from 108 (bytes 247, 0) to 1131 (bytes 250, 255); the
            // next branch mirrors them for -108 to -1131.
            operand = std::int64_t(b0 - 247) * 256 + big(at + 1, 1) + 108;
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            operand = -std::int64_t(b0 - 251) * 256 - big(at + 1, 1) - 108;
            at += 2;
        } else if (b0 == 28 || b0 == 29) {
            // The signed casts matter for negative operands: 28 is followed by a 16-bit and 29 by
            // a 32-bit two's complement number.
            operand = b0 == 28 ? std::int16_t(big(at + 1, 2)) : std::int32_t(big(at + 1, 4));
            at += b0 == 28 ? 3 : 5;
        } else if (b0 == 30) {
            // A real number is packed in half bytes and ends with the half byte F, in either half.
            // Its value is not needed, but its bytes must be skipped or they would be taken for
            // operators.
            while (at < end && (bytes[at] & 0x0F) != 0x0F && (bytes[at] >> 4) != 0x0F)
                ++at;
            ++at;
        } else if (b0 == 12) {
            // Operators that begin with 12 take a second byte. The pair 12 30 is ROS, which marks
            // a font as CID-keyed.
            cidKeyed = cidKeyed || big(at + 1, 1) == 30;
            at += 2;
        } else {
            // Operators 15 and 17 give the charset and the CharStrings as offsets from the start
            // of the CFF table, not of the font file.
            if (b0 == 15)
                charset = std::size_t(operand);
            if (b0 == 17)
                charStrings = std::size_t(operand);
            at += 1;
        }
    }
    // Zero means that the entry was absent, or, for the charset, a predefined one with no table in
    // the font to read.
    if (!cidKeyed || charset == 0 || charStrings == 0)
        return {};
    // The number of glyphs is the entry count of the CharStrings INDEX, its first two bytes.
    const std::uint32_t glyphs = big(cff + charStrings, 2);
    // The charset does not store glyph 0, whose CID is 0, so the list starts with it and the
    // table's first id belongs to glyph 1.
    std::vector<std::uint16_t> cids {0};
    const std::size_t at = cff + charset;
    const std::uint32_t format = big(at, 1);
    // Reading stops at the glyph count or at the end of the font, whichever comes first, so a
    // charset cut short can leave the list shorter than the number of glyphs.
    for (std::size_t next = at + 1; cids.size() < glyphs && next < size;) {
        if (format == 0) {
            cids.push_back(std::uint16_t(big(next, 2)));
            next += 2;
            continue;
        }
        // Formats 1 and 2 store ranges: a first id and how many ids follow it, in one or two
        // bytes. The count leaves out the first id, hence the "<=" below: 0020 01 stands for the
        // CIDs 32 and 33.
        const int countBytes = format == 1 ? 1 : 2;
        const std::uint32_t firstCid = big(next, 2);
        for (std::uint32_t i = 0; i <= big(next + 2, countBytes) && cids.size() < glyphs; ++i)
            cids.push_back(std::uint16_t(firstCid + i));
        next += 2 + std::size_t(countBytes);
    }
    return cids;
}

// The checksum OpenType defines for a table: big-endian 32-bit words added up, with overflow
// dropped and the last word filled with zero bytes. The bytes 01 02 03 04 05 give 01020304 +
// 05000000 = 06020304.
std::uint32_t sumOfWords(const QByteArray& bytes)
{
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        for (qsizetype j = i; j < i + 4; ++j)
            word = word << 8 | (j < bytes.size() ? std::uint8_t(bytes[j]) : 0);
        sum += word;
    }
    return sum;
}

// A minimal OpenType font holding only a CFF table with `glyphs` empty glyphs and the given
// charset, CID-keyed (an ROS entry) or not. The CFF table starts at byte 28, its charset at 40.
QByteArray cffFont(bool cidKeyed, int glyphs, const QByteArray& charset)
{
    auto big = [](QByteArray& out, std::uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char(value >> (8 * i) & 0xFF));
    };
    QByteArray top;
    if (cidKeyed) {
        top.append('\x1c'); // ROS: two string ids and a supplement
        big(top, 391, 2);
        top.append('\x1c');
        big(top, 392, 2);
        top.append("\x8b\x0c\x1e", 3);
    } else {
        top.append("\x8b\x8b\x8b\x8b\x8b\x8b\x8b", 7); // padding: charset stays at 40
    }
    top.append('\x1d');
    big(top, 40, 4);
    top.append('\x0f');
    top.append('\x1d');
    // The CharStrings follow the charset directly, so their offset moves with its length.
    big(top, 40 + std::uint32_t(charset.size()), 4);
    top.append('\x11');

    // With the CID-keyed Top DICT of 21 bytes the parts before the charset add up to its offset:
    // header 4, name INDEX 6, Top DICT INDEX head 5, the DICT 21 and two empty INDEXes 4, together
    // 40. Changing the length of one of them moves the charset and needs new offsets here and in
    // cidsRenumbered.
    QByteArray cff = QByteArray::fromHex("01000401 0001010102 46"); // header, name INDEX
    big(cff, 1, 2); // Top DICT INDEX
    cff.append('\x01');
    cff.append('\x01');
    // The end offset has one byte, which limits the Top DICT to 254 bytes.
    cff.append(char(1 + top.size()));
    cff.append(top);
    cff.append(QByteArray(4, '\0')); // empty string and global subroutine INDEXes
    cff.append(charset);
    big(cff, std::uint32_t(glyphs), 2); // CharStrings INDEX: an endchar each
    cff.append('\x02');
    // One more offset than glyphs, counting from 1 in steps of one, as each charstring is a single
    // byte. Three glyphs get the offsets 1, 2, 3, 4.
    for (int i = 0; i <= glyphs; ++i)
        big(cff, std::uint32_t(i + 1), 2);
    cff.append(QByteArray(glyphs, '\x0e'));

    // The length is passed because the literal contains a zero byte. After the tag comes the table
    // count, 1, then six bytes of search fields left at zero. With the one 16-byte record this
    // makes 28 bytes: checksum at 16, offset at 20, length at 24.
    QByteArray font("OTTO\x00\x01", 6);
    font.append(QByteArray(6, '\0'));
    font.append("CFF ");
    big(font, sumOfWords(cff), 4);
    big(font, 28, 4);
    big(font, std::uint32_t(cff.size()), 4);
    return font + cff;
}

// The codes drawn on the page by font resource (the characters kept for copying left aside).
std::map<QByteArray, QList<std::uint16_t>> codesByFont(QPDFObjectHandle page)
{
    const std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData(qpdf_dl_generalized);
    const QByteArray content(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    std::map<QByteArray, QList<std::uint16_t>> codes;
    QByteArray font;
    // Two kinds of token are read in page order: a font selection such as "/F1 12 Tf", and a hex
    // string, which belongs to the font selected last. Strings after /ActualText are matched so
    // that they can be passed over.
    static const QRegularExpression token(QStringLiteral("(/\\w+) [0-9.]+ Tf|(/ActualText )?<([0-9A-F]+)>"));
    for (const QRegularExpressionMatch& match : token.globalMatch(QString::fromLatin1(content))) {
        if (!match.captured(1).isEmpty()) {
            // The name keeps its slash, the form in which qpdf returns dictionary keys, so the
            // test can look fonts up directly.
            font = match.captured(1).toLatin1();
        } else if (match.captured(2).isEmpty()) {
            const QString digits = match.captured(3);
            for (qsizetype i = 0; i + 4 <= digits.size(); i += 4)
                codes[font].append(std::uint16_t(digits.mid(i, 4).toUInt(nullptr, 16)));
        }
    }
    return codes;
}
} // namespace

// Qt runs the private slots as tests and fills each one's rows from the slot of the same name
// ending in _data. All tests write to one temporary directory, where a later file of the same name
// replaces the earlier one.
class TstBadgeScripts : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The path is returned even when the file could not be written; the failure then shows in the
    // program that is asked to read it.
    QString save(const QByteArray& pdf, const QString& name)
    {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        return file.fileName();
    }

private Q_SLOTS:
    // A skip in this slot makes Qt skip the other tests of the class as well.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext is needed");
        QVERIFY(dir.isValid());
    }

    void namesInEveryScript_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        const QList<std::tuple<const char*, QString, QString>> names {
            {"Chinese", QStringLiteral("小明"), QStringLiteral("王")},
            {"Japanese", QStringLiteral("はなこ"), QStringLiteral("山田")},
            {"Korean", QStringLiteral("철수"), QStringLiteral("김")},
            {"Arabic", QStringLiteral("محمد"), QStringLiteral("عبدالله")},
            {"Hebrew", QStringLiteral("שרה"), QStringLiteral("לוי")},
            {"Persian", QStringLiteral("پریسا"), QStringLiteral("رضایی")},
            {"Hindi", QStringLiteral("अनिल"), QStringLiteral("कुमार")},
            {"Bengali", QStringLiteral("সৌরভ"), QStringLiteral("গঙ্গোপাধ্যায়")},
            {"Tamil", QStringLiteral("கார்த்திக்"), QStringLiteral("சுப்பிரமணியம்")},
            {"Thai", QStringLiteral("สมชาย"), QStringLiteral("ใจดี")},
            {"Georgian", QStringLiteral("ნინო"), QStringLiteral("ბერიძე")},
            {"Armenian", QStringLiteral("Արամ"), QStringLiteral("Խաչատրյան")},
            {"Greek", QStringLiteral("Γιώργος"), QStringLiteral("Παπαδόπουλος")},
            {"Arabic and Latin", QStringLiteral("محمد"), QStringLiteral("Ali")},
            {"Latin and Hebrew", QStringLiteral("Dana"), QStringLiteral("לוי")},
        };
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            // Every name is tried with both templates: 15 names give 30 rows.
            for (const auto& [script, first, last] : names)
                QTest::addRow("%s, %s", script, qPrintable(templateId)) << templateId << first << last;
        }
    }

    // A reader gets the name back in the order it is written; every character has a glyph;
    // the name stays inside the page's margins.
    void namesInEveryScript()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        const QByteArray pdf = build(nameOnly(firstName, lastName), templateId);
        const QString file = save(pdf, QStringLiteral("name.pdf"));

        // The expected text is in logical order, first name first, also for right-to-left names.
        // If pdftotext fails, the comparison fails with its failure text in the message.
        QCOMPARE(plain(run(QStringLiteral("pdftotext"), {file, "-"})), firstName + u' ' + lastName);
        const QList<QByteArray> ids = glyphIds(pdf);
        QVERIFY(!ids.isEmpty());
        // Glyph 0 is the shape a font shows for a character it lacks, so a single code 0000 means
        // that the chosen font did not cover the name.
        QVERIFY2(!ids.contains("0000"), "a character is drawn as the missing-glyph shape");

        const QString boxes = run(QStringLiteral("pdftotext"), {"-bbox", file, "-"});
        const QRegularExpressionMatch page
            = QRegularExpression(QStringLiteral("<page width=\"([0-9.]+)\"")).match(boxes);
        QVERIFY(page.hasMatch());
        const double width = page.captured(1).toDouble();
        // The minus sign is allowed in the numbers so that a word starting left of the page is
        // still matched and fails the check below, instead of going unseen.
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([0-9.-]+)\" [^>]*xMax=\"([0-9.-]+)\""));
        int words = 0;
        for (const QRegularExpressionMatch& match : word.globalMatch(boxes)) {
            ++words;
            // Boxes are in points from the page's left edge. Words must keep 4 mm, about 11.3
            // points, from both sides, with half a point of tolerance.
            QVERIFY2(match.captured(1).toDouble() >= mmToPt(4) - 0.5, qPrintable(match.captured(0)));
            QVERIFY2(match.captured(2).toDouble() <= width - mmToPt(4) + 0.5, qPrintable(match.captured(0)));
        }
        // Without a count the loop would pass unnoticed if the pattern matched nothing.
        QVERIFY(words > 0);
    }

    void cjkCodesAreCidsOfTheFont_data()
    {
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("company");
        const QList<std::tuple<const char*, QString, QString, QString>> names {
            {"Chinese", QStringLiteral("小明"), QStringLiteral("王"), QStringLiteral("华为技术有限公司")},
            {"Japanese", QStringLiteral("はなこ"), QStringLiteral("山田"), QStringLiteral("株式会社東京")},
            {"Korean", QStringLiteral("철수"), QStringLiteral("김"), QStringLiteral("삼성전자")},
        };
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            for (const auto& [script, first, last, company] : names)
                QTest::addRow("%s, %s", script, qPrintable(templateId))
                    << templateId << first << last << company;
        }
    }

    // With Identity-H a code is a CID; a reader that follows the format finds the glyph through
    // the CFF charset, others take the code as the glyph id. Both must reach the same glyph.
    void cjkCodesAreCidsOfTheFont()
    {
        QFETCH(QString, templateId);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFETCH(QString, company);
        BadgeInput input = nameOnly(firstName, lastName);
        // The company is drawn only to put more CJK characters on the page than the short names
        // offer.
        input.config.showCompanyName = true;
        input.participant["company"] = Json {{"name", company.toStdString()}};
        const QByteArray pdf = build(input, templateId);

        QPDF document;
        document.processMemoryFile("badge.pdf", pdf.constData(), std::size_t(pdf.size()));
        QPDFObjectHandle page = QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle();
        const std::map<QByteArray, QList<std::uint16_t>> codes = codesByFont(page);
        QPDFObjectHandle fonts = page.getKey("/Resources").getKey("/Font");
        int cidKeyedFonts = 0;
        for (const std::string& key : fonts.getKeys()) {
            // A composite font holds exactly one CID font in its DescendantFonts array; the
            // subtype and the embedded file are found there.
            QPDFObjectHandle cidFont = fonts.getKey(key).getKey("/DescendantFonts").getArrayItem(0);
            QPDFObjectHandle file = cidFont.getKey("/FontDescriptor").getKey("/FontFile3");
            if (cidFont.getKey("/Subtype").getName() != "/CIDFontType0" || !file.isStream())
                continue;
            const std::shared_ptr<Buffer> data = file.getStreamData(qpdf_dl_generalized);
            const std::vector<std::uint16_t> cids = cffGlyphCids(
                QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())));
            // An empty list means a font without CIDs of its own, to which the rule under test
            // does not apply.
            if (cids.empty())
                continue;
            ++cidKeyedFonts;
            const auto used = codes.find(QByteArray::fromStdString(key));
            QVERIFY2(used != codes.end() && !used->second.isEmpty(), key.c_str());
            for (std::uint16_t code : used->second) {
                // The position in the list is the glyph id. A code of 37 passes only if glyph 37
                // is the first glyph with CID 37, which makes both ways of reading the code end at
                // the same shape.
                const auto glyph = std::find(cids.begin(), cids.end(), code);
                QVERIFY2(glyph != cids.end(),
                    qPrintable(QStringLiteral("code %1 is no CID of %2")
                                   .arg(code)
                                   .arg(QString::fromStdString(key))));
                QCOMPARE(glyph - cids.begin(), qsizetype(code));
            }
        }
        // Fonts are passed over in two places above; this keeps the test from passing when that
        // happened to all of them.
        QVERIFY2(cidKeyedFonts > 0, "the badge has no CID-keyed CFF font to check");
    }

    void cjkBadgesDrawnByGhostscript_data() { cjkCodesAreCidsOfTheFont_data(); }

    // Ghostscript follows the format strictly (as the print path does): it draws the names and
    // the company where poppler does, and finds every glyph.
    void cjkBadgesDrawnByGhostscript()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("Ghostscript and pdftoppm are needed");
        QFETCH(QString, templateId);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        QFETCH(QString, company);
        BadgeInput input = nameOnly(firstName, lastName);
        input.config.showCompanyName = true;
        input.participant["company"] = Json {{"name", company.toStdString()}};
        const QString file = save(build(input, templateId), QStringLiteral("cjk.pdf"));

        constexpr int dpi = 150;
        // With -singlefile pdftoppm adds the extension .pgm itself, so the name is given without
        // one and completed when the image is loaded. A failed run is noticed there too, as a null
        // image.
        const QString popplerFile = dir.filePath(QStringLiteral("poppler"));
        run(QStringLiteral("pdftoppm"),
            {"-r", QString::number(dpi), "-gray", "-singlefile", file, popplerFile});
        const QString gsFile = dir.filePath(QStringLiteral("gs.pgm"));
        QProcess gs;
        // Messages on standard error are joined to the output, because Ghostscript can report a
        // missing glyph and still exit with 0.
        gs.setProcessChannelMode(QProcess::MergedChannels);
        gs.start(QStringLiteral("gs"),
            {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r" + QString::number(dpi),
                "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + gsFile, file});
        QVERIFY(gs.waitForFinished(60000));
        const QString gsOutput = QString::fromUtf8(gs.readAll());
        QVERIFY2(gs.exitCode() == 0, qPrintable(gsOutput));
        QVERIFY2(!gsOutput.contains(QStringLiteral("No glyph")), qPrintable(gsOutput));
        // Leaving out the first letter finds both "Error" and "error".
        QVERIFY2(!gsOutput.contains(QStringLiteral("rror")), qPrintable(gsOutput));

        const QImage poppler = QImage(popplerFile + ".pgm").convertToFormat(QImage::Format_Grayscale8);
        const QImage ghostscript = QImage(gsFile).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!poppler.isNull() && !ghostscript.isNull());
        // The programs may round a page size to different whole pixels, so one pixel of difference
        // is accepted and only the common area is compared.
        QVERIFY(std::abs(poppler.width() - ghostscript.width()) <= 1);
        QVERIFY(std::abs(poppler.height() - ghostscript.height()) <= 1);

        // Inked pixels in the boxes of the words poppler finds, each of them matched by ink of
        // the other rendering within a pixel (the two place a page half a pixel apart). An empty
        // box drawn for each character leaves about half of them unmatched. The threshold is
        // light, as the two programs turn the name's grey into different levels.
        const QString boxes = run(QStringLiteral("pdftotext"), {"-bbox", file, "-"});
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([0-9.-]+)\" yMin=\"([0-9.-]+)\" xMax=\"([0-9.-]+)\" yMax=\"([0-9.-]+)\""));
        const int width = std::min(poppler.width(), ghostscript.width());
        const int height = std::min(poppler.height(), ghostscript.height());
        auto inkAt = [](const QImage& image, int x, int y) {
            return image.constScanLine(y)[x] < 192;
        };
        // Looks at the pixel and its eight neighbours, clipped to the common area so that no pixel
        // outside either image is read.
        auto inkNear = [&](const QImage& image, int x, int y) {
            for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                    if (inkAt(image, nx, ny))
                        return true;
                }
            }
            return false;
        };
        qint64 inked = 0;
        qint64 unmatched = 0;
        int words = 0;
        for (const QRegularExpressionMatch& match : word.globalMatch(boxes)) {
            ++words;
            auto pixel = [&](int group) {
                // Points become pixels at 150 dpi: 36 points are 36 * 150 / 72 = 75. The fraction
                // is cut off, and the loops widen each box by a pixel on every side to make up for
                // it.
                return int(match.captured(group).toDouble() * dpi / 72);
            };
            for (int y = std::max(0, pixel(2) - 1); y <= std::min(height - 1, pixel(4) + 1); ++y) {
                for (int x = std::max(0, pixel(1) - 1); x <= std::min(width - 1, pixel(3) + 1); ++x) {
                    inked += inkAt(poppler, x, y);
                    // Ink is checked in both directions, so a stroke missing from Ghostscript's
                    // page counts as well as one that only Ghostscript draws. The share is
                    // measured against poppler's ink alone.
                    unmatched += inkAt(poppler, x, y) && !inkNear(ghostscript, x, y);
                    unmatched += inkAt(ghostscript, x, y) && !inkNear(poppler, x, y);
                }
            }
        }
        QVERIFY(words >= 2);
        QVERIFY(inked > 0);
        // At most one unmatched pixel for 20 inked, or 5 percent: 1,000 inked pixels allow 50.
        // Multiplying avoids the rounding of an integer division.
        QVERIFY2(unmatched * 20 <= inked,
            qPrintable(QStringLiteral("%1 unmatched pixels for %2 inked").arg(unmatched).arg(inked)));
    }

    // A row gives a charset as stored and as it must look afterwards. The last column is the
    // result expected from renumberCidsToGlyphIds, which is true for a name-keyed font although
    // nothing in it changes.
    void cidsRenumbered_data()
    {
        QTest::addColumn<bool>("cidKeyed");
        QTest::addColumn<int>("glyphs");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("expected"); // empty: the font is left as it was
        QTest::addColumn<bool>("readable");
        QTest::newRow("format 0") << true << 4 << QByteArray::fromHex("00 25fa 0a28 0011")
                                  << QByteArray::fromHex("00 0001 0002 0003") << true;
        // The three ranges cover 1 + 2 + 1 glyphs, which with glyph 0 makes 5. One range from CID
        // 1 with three more now covers them, and the two spare ranges become zeros, keeping the
        // table's length.
        QTest::newRow("format 1, more ranges than needed")
            << true << 5 << QByteArray::fromHex("01 0010 00 0020 01 0030 00")
            << QByteArray::fromHex("01 0001 03 000000 000000") << true;
        // A format 1 range holds at most 256 glyphs, so glyphs 1 to 300 need two: 0001 ff for 1 to
        // 256 and 0101 2b for 257 to 300.
        QTest::newRow("format 1, past 256 glyphs") << true << 301 << QByteArray::fromHex("01 1388 c7 0064 63")
                                                   << QByteArray::fromHex("01 0001 ff 0101 2b") << true;
        QTest::newRow("format 2") << true << 301 << QByteArray::fromHex("02 2328 012b")
                                  << QByteArray::fromHex("02 0001 012b") << true;
        QTest::newRow("identity already")
            << true << 3 << QByteArray::fromHex("01 0001 01") << QByteArray::fromHex("01 0001 01") << true;
        QTest::newRow("name-keyed") << false << 3 << QByteArray::fromHex("00 0022 0023") << QByteArray()
                                    << true;
        // The single range names 17 glyphs where 300 are needed, so the font must be refused and
        // left alone.
        QTest::newRow("ranges short of the glyphs")
            << true << 301 << QByteArray::fromHex("02 2328 0010") << QByteArray() << false;
        QTest::newRow("unknown format")
            << true << 3 << QByteArray::fromHex("07 0001 01") << QByteArray() << false;
    }

    // The charset is rewritten in place, in its own format, with the CFF table's checksum.
    void cidsRenumbered()
    {
        QFETCH(bool, cidKeyed);
        QFETCH(int, glyphs);
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, expected);
        QFETCH(bool, readable);
        const QByteArray original = cffFont(cidKeyed, glyphs, charset);
        // Writing to the copy detaches it, so the original stays available for the comparisons
        // below.
        QByteArray font = original;
        QCOMPARE(renumberCidsToGlyphIds(font), readable);
        if (expected.isEmpty()) {
            QCOMPARE(font, original);
            return;
        }
        QCOMPARE(font.size(), original.size());
        // The CFF table starts at byte 28 of the font and its charset 40 bytes further on.
        QCOMPARE(font.mid(28 + 40, charset.size()), expected);
        QCOMPARE(font.left(16), original.left(16)); // all but the checksum
        // Bytes 16 to 19, the checksum, are left out here and checked last. This compares the rest
        // of the table record, 8 bytes, and the 40 CFF bytes before the charset.
        QCOMPARE(font.mid(20, 8 + 40), original.mid(20, 8 + 40));
        QCOMPARE(font.mid(28 + 40 + charset.size()), original.mid(28 + 40 + charset.size()));
        const std::vector<std::uint16_t> cids = cffGlyphCids(font);
        QCOMPARE(int(cids.size()), glyphs);
        // Read back, each glyph must have its own index as CID: the identity that lets a code
        // serve as both.
        for (int glyph = 0; glyph < glyphs; ++glyph)
            QCOMPARE(cids[std::size_t(glyph)], std::uint16_t(glyph));
        // The checksum is put together from unsigned bytes, since a plain char above 0x7F could
        // extend its sign over the higher bytes.
        QCOMPARE(sumOfWords(font.mid(28)),
            std::uint32_t(std::uint8_t(font[16])) << 24 | std::uint32_t(std::uint8_t(font[17])) << 16
                | std::uint32_t(std::uint8_t(font[18])) << 8 | std::uint8_t(font[19]));
    }

    // Badges whose files are kept, byte for byte apart from the document ID: a Latin, Greek and
    // Cyrillic one as before fallback fonts existed (since cut to the glyphs drawn and the hinting
    // references: tst_badgesubset shows such a badge draws as with its fonts whole), and a modern one with
    // every picture (a logo drawn twice as one object, with its soft mask; a JPEG; the QR code)
    // as before its document could hold several pages.
    void badgeFileUnchanged_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("Latin, Greek and Cyrillic") << QStringLiteral("latin-badge");
        QTest::newRow("pictures") << QStringLiteral("pictures-badge");
    }
    void badgeFileUnchanged()
    {
        QFETCH(QString, fixture);
        const QString fixtures = QStringLiteral(TESSALY_BADGE_FIXTURES "/");
        QFile expected(fixtures + fixture + QStringLiteral(".pdf"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        const QString output = dir.filePath(fixture + QStringLiteral(".pdf"));
        QProcess tool;
        // The badge is made by the command-line tool from a JSON file, so this test also covers
        // how the tool reads its input.
        tool.start(
            QStringLiteral(TESSALY_BADGE_TOOL), {fixtures + fixture + QStringLiteral(".json"), "-o", output});
        QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
        QFile actual(output);
        QVERIFY(actual.open(QIODevice::ReadOnly));
        static const QRegularExpression id(QStringLiteral("/ID \\[<[0-9a-f]+><[0-9a-f]+>\\]"));
        // Latin-1 turns each byte into one character and back, so comparing the strings compares
        // the bytes. The document ID is cut from both sides first.
        const QString want = QString::fromLatin1(expected.readAll()).remove(id);
        const QString got = QString::fromLatin1(actual.readAll()).remove(id);
        // The sizes are compared first for a readable message; QVERIFY then keeps the PDF's binary
        // content out of the test log.
        QCOMPARE(got.size(), want.size());
        QVERIFY(got == want);
    }

    void badInputStillGivesABadge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mixed scripts in one word") << QStringLiteral("Anna王मारیا");
        QTest::newRow("combining marks") << QStringLiteral("Zoe\u0308\u0301 Nguye\u0302\u0303n");
        QTest::newRow("emoji and joiners")
            << QStringLiteral("Sam \U0001F469\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F");
        // D800 and the first DC00 join into one valid character, U+10000; the second DC00 is left
        // without a partner.
        QTest::newRow("lone surrogates")
            << (QStringLiteral("Ann") + QChar(0xD800) + QChar(0xDC00) + QChar(0xDC00));
        QTest::newRow("2,000 characters of Thai") << QStringLiteral("สมชายใจดี").repeated(222).left(2000);
        QTest::newRow("right-to-left marks only") << QStringLiteral("\u200F\u202E\u2067");
    }

    void badInputStillGivesABadge()
    {
        QFETCH(QString, name);
        for (const QString& templateId : {QStringLiteral("classic"), QStringLiteral("modern")}) {
            // The same text goes into both names, the company and the position, with every element
            // switched on, so each line of the layout has to cope with it.
            BadgeInput input = nameOnly(name, name);
            input.config = BadgeConfig::allOn();
            input.participant["company"] = Json {{"name", name.toStdString()}};
            input.participant["position"] = name.toStdString();
            const QByteArray pdf = build(input, templateId);
            QVERIFY(pdf.startsWith("%PDF-"));
            // Reading the file back shows that its structure holds: run answers with a text
            // starting with "<" when pdftotext rejects the file.
            QVERIFY(!run(QStringLiteral("pdftotext"), {save(pdf, "odd.pdf"), "-"}).startsWith(u'<'));
        }
    }

    // Invalid UTF-8 from the platform arrives as replacement characters.
    void invalidUtf8GivesABadge()
    {
        BadgeInput input = nameOnly({}, {});
        // The bytes are set as a std::string, since a QString could not carry them. FF and FE
        // never occur in UTF-8, and ED A0 80 is a surrogate written as if it were a character.
        input.participant["firstName"] = std::string("Jo\xff\xfe\xed\xa0\x80");
        QVERIFY(build(input, QStringLiteral("classic")).startsWith("%PDF-"));
    }

    // Characters that no font on the system has are named in the log once per text.
    void missingCharactersLoggedOnce()
    {
        const BadgeInput input = nameOnly(QStringLiteral("Ada \U0010FFFD"), QStringLiteral("\U000E0FFF"));
        // The expectation must be set before the build. It absorbs one matching message, and the
        // test fails if none arrives.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^No font on this system has .*U\\+10FFFD")));
        build(input, QStringLiteral("classic"));
        // Set only after the first build, whose warning is wanted. From here on a repeated warning
        // for the same text fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^No font on this system")));
        build(input, QStringLiteral("classic"));
    }
};

// Starts a QCoreApplication without a display, which is enough for QProcess and QImage.
QTEST_GUILESS_MAIN(TstBadgeScripts)
#include "tst_badgescripts.moc"
