#include "TextFit.h"

#include "badge/PdfWriter.h"

#include <utility>

namespace tessaly::badge {

namespace {

bool isWhiteSpace(char32_t c)
{
    return QChar::isSpace(c);
}

// The whole characters of a text (a surrogate pair stays together).
QStringList charactersOf(const QString& text)
{
    QStringList characters;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        characters.append(text.mid(i, length));
        i += length;
    }
    return characters;
}

// `line` without its last whole character.
void dropLastCharacter(QString& line)
{
    qsizetype cut = line.size() - 1;
    if (cut > 0 && line.at(cut).isLowSurrogate() && line.at(cut - 1).isHighSurrogate())
        --cut;
    line.truncate(cut);
}

// How many characters of `line` a width of `budget` can hold at most, from the advances of one
// shaping of the whole line; the line's length when its glyphs do not follow its text in order.
qsizetype roughFittingLength(const QString& line, const PdfFont& font, double size, double budget)
{
    const double scale = size / font.unitsPerEm();
    double width = 0;
    qsizetype consumed = 0;
    for (const PdfFont::Glyph& glyph : font.shape(line)) {
        if (!glyph.text.isEmpty()) {
            if (width > budget)
                return consumed;
            if (!QStringView(line).sliced(consumed).startsWith(glyph.text))
                return line.size();
            consumed += glyph.text.size();
        }
        width += glyph.advance * scale;
    }
    return line.size();
}

// Removes characters from the end until the line followed by "…" fits (or nothing is left),
// then appends "…".
QString shortenWithEllipsis(QString line, const PdfFont& font, double size, double maxWidth)
{
    // Measuring the whole line once per dropped character takes quadratic time on a long text:
    // cut it first to what can possibly fit, leaving a few characters of slack for shaping that
    // depends on the neighbours, and drop the rest one by one as before.
    constexpr qsizetype slack = 16;
    const qsizetype rough = roughFittingLength(line, font, size, maxWidth);
    if (qsizetype cut = rough + slack; cut < line.size()) {
        if (line.at(cut - 1).isHighSurrogate())
            ++cut; // keep a surrogate pair whole
        line.truncate(cut);
    }
    while (!line.isEmpty() && font.measure(QString(line + ellipsis), size) > maxWidth)
        dropLastCharacter(line);
    return line + ellipsis;
}

qsizetype pieceCount(const QStringList& lines)
{
    qsizetype count = 0;
    for (const QString& line : lines)
        count += splitWords(line).size();
    return count;
}

} // namespace

QStringList splitWords(const QString& text)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (isWhiteSpace(c)) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(text.mid(i, length));
        }
        i += length - 1;
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

QStringList wrapText(const QString& text, const PdfFont& font, double size, double maxWidth, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0)
        return lines;
    const QStringList words = splitWords(text);
    auto fits = [&](const QString& candidate) {
        return font.measure(candidate, size) <= maxWidth;
    };

    QString current;
    bool stopped = false;
    for (const QString& word : words) {
        const QString candidate = current.isEmpty() ? word : current + u' ' + word;
        if (fits(candidate)) {
            current = candidate;
            continue;
        }
        if (!current.isEmpty()) {
            lines.append(std::exchange(current, QString()));
            if (lines.size() >= maxLines) {
                stopped = true;
                break;
            }
        }
        if (fits(word)) {
            current = word;
            continue;
        }
        // Break the word between whole characters.
        QString piece;
        for (const QString& character : charactersOf(word)) {
            if (fits(piece + character)) {
                piece += character;
                continue;
            }
            if (!piece.isEmpty()) {
                lines.append(piece);
                if (lines.size() >= maxLines) {
                    stopped = true;
                    break;
                }
            }
            piece = character; // even when this character alone is too wide
        }
        if (stopped)
            break;
        current = piece;
    }
    if (!stopped && !current.isEmpty() && lines.size() < maxLines)
        lines.append(current);

    if (lines.size() == maxLines && words.size() > pieceCount(lines))
        lines.last() = shortenWithEllipsis(lines.last(), font, size, maxWidth);
    return lines;
}

TextFit fitText(const QString& text, const PdfFont& font, double maxSize, double minSize, double maxWidth,
    int maxLines, double step)
{
    if (text.isEmpty())
        return {maxSize, {}};
    const qsizetype wordCount = splitWords(text).size();
    if (step > 0) {
        // Sizes are counted in whole steps from the top, so no rounding error creeps in.
        for (int i = 0;; ++i) {
            const double size = maxSize - i * step;
            if (size < minSize)
                break;
            QStringList lines = wrapText(text, font, size, maxWidth, maxLines);
            if (lines.size() < maxLines || wordCount == pieceCount(lines))
                return {size, lines};
        }
    }
    return {minSize, wrapText(text, font, minSize, maxWidth, maxLines)};
}

QString truncateText(const QString& text, const PdfFont& font, double size, double maxWidth)
{
    if (text.isEmpty() || font.measure(text, size) <= maxWidth)
        return text;
    return shortenWithEllipsis(text, font, size, maxWidth);
}

} // namespace tessaly::badge
