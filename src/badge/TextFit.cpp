#include "TextFit.h"

#include "badge/PdfFont.h"
#include "badge/TextLayout.h"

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
QString shortenLaidOut(const QString& line, const PdfFont& font, double size, double maxWidth);

QString shortenWithEllipsis(QString line, const PdfFont& font, double size, double maxWidth)
{
    if (!font.drawsAlone(line))
        return shortenLaidOut(line, font, size, maxWidth);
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
    while (!line.isEmpty() && measureLine(QString(line + ellipsis), font, size) > maxWidth)
        dropLastCharacter(line);
    return line + ellipsis;
}

// As shortenWithEllipsis, for text laid out with fallback fonts: whole user-perceived
// characters are dropped, so no mark is parted from its letter.
QString shortenLaidOut(const QString& line, const PdfFont& font, double size, double maxWidth)
{
    const std::vector<qsizetype> bounds = characterBoundaries(line);
    auto fitsUpTo = [&](std::size_t k) {
        return measureLine(line.first(bounds[k]) + ellipsis, font, size) <= maxWidth;
    };
    // Widths grow with the characters kept, all but exactly: search, then step back to a fit.
    std::size_t low = 0;
    std::size_t high = bounds.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (fitsUpTo(middle))
            low = middle;
        else
            high = middle - 1;
    }
    while (low > 0 && !fitsUpTo(low))
        --low;
    return line.first(bounds[low]) + ellipsis;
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

namespace {

// A wrap and what it did to the text.
struct Wrap {
    QStringList lines;
    bool dropped = false; // text was left over when the lines ran out
    bool broken = false; // a word was broken between characters
};

// Wrapping of text that the badge font cannot draw alone: lines break where Unicode line
// breaking allows (between CJK characters, between Thai words), and a piece wider than a line
// is broken between user-perceived characters. White space is collapsed as splitWords does.
Wrap wrapAtLineBreaks(const QString& text, const PdfFont& font, double size, double maxWidth, int maxLines)
{
    Wrap wrap;
    const QString joined = splitWords(text).join(u' ');
    if (joined.isEmpty())
        return wrap;
    QStringList& lines = wrap.lines;
    auto slice = [&](qsizetype from, qsizetype to) {
        return joined.mid(from, to - from).trimmed();
    };
    auto fits = [&](const QString& candidate) {
        return measureLine(candidate, font, size) <= maxWidth;
    };

    qsizetype lineStart = 0;
    qsizetype lineEnd = 0; // the current line is [lineStart, lineEnd)
    for (const qsizetype end : lineBreaks(joined)) {
        if (fits(slice(lineStart, end))) {
            lineEnd = end;
            continue;
        }
        if (lineEnd > lineStart) {
            lines.append(slice(lineStart, lineEnd));
            lineStart = lineEnd;
            if (lines.size() >= maxLines) {
                wrap.dropped = true;
                break;
            }
            if (fits(slice(lineStart, end))) {
                lineEnd = end;
                continue;
            }
        }
        // A piece without a break opportunity, wider than a line.
        wrap.broken = true;
        const QString piece = joined.mid(lineStart, end - lineStart);
        const std::vector<qsizetype> bounds = characterBoundaries(piece);
        qsizetype from = 0;
        qsizetype to = 0;
        for (std::size_t k = 1; k < bounds.size(); ++k) {
            if (fits(piece.mid(from, bounds[k] - from).trimmed())) {
                to = bounds[k];
                continue;
            }
            if (to > from) {
                lines.append(piece.mid(from, to - from).trimmed());
                if (lines.size() >= maxLines) {
                    wrap.dropped = true;
                    break;
                }
            }
            from = to;
            to = bounds[k]; // even when this character alone is too wide
        }
        if (wrap.dropped)
            break;
        lineEnd = lineStart + to;
        lineStart += from;
    }
    if (!wrap.dropped && lineEnd > lineStart && lines.size() < maxLines)
        lines.append(slice(lineStart, lineEnd));
    if (wrap.dropped)
        lines.last() = shortenLaidOut(lines.last(), font, size, maxWidth);
    return wrap;
}

Wrap wrapWords(const QString& text, const PdfFont& font, double size, double maxWidth, int maxLines)
{
    Wrap wrap;
    if (text.isEmpty() || maxLines <= 0)
        return wrap;
    if (!font.drawsAlone(text))
        return wrapAtLineBreaks(text, font, size, maxWidth, maxLines);
    QStringList& lines = wrap.lines;
    const QStringList words = splitWords(text);
    auto fits = [&](const QString& candidate) {
        return measureLine(candidate, font, size) <= maxWidth;
    };

    // Wrapping stops only while text is left (the word that did not fit, or the rest of a
    // broken word), so stopping means dropping.
    QString current;
    for (const QString& word : words) {
        const QString candidate = current.isEmpty() ? word : current + u' ' + word;
        if (fits(candidate)) {
            current = candidate;
            continue;
        }
        if (!current.isEmpty()) {
            lines.append(std::exchange(current, QString()));
            if (lines.size() >= maxLines) {
                wrap.dropped = true;
                break;
            }
        }
        if (fits(word)) {
            current = word;
            continue;
        }
        // Break the word between whole characters.
        wrap.broken = true;
        QString piece;
        for (const QString& character : charactersOf(word)) {
            if (fits(piece + character)) {
                piece += character;
                continue;
            }
            if (!piece.isEmpty()) {
                lines.append(piece);
                if (lines.size() >= maxLines) {
                    wrap.dropped = true;
                    break;
                }
            }
            piece = character; // even when this character alone is too wide
        }
        if (wrap.dropped)
            break;
        current = piece;
    }
    if (!wrap.dropped && !current.isEmpty() && lines.size() < maxLines)
        lines.append(current);

    // Whatever was dropped (whole words or the end of a broken word) is marked.
    if (wrap.dropped)
        lines.last() = shortenWithEllipsis(lines.last(), font, size, maxWidth);
    return wrap;
}

} // namespace

QStringList wrapText(const QString& text, const PdfFont& font, double size, double maxWidth, int maxLines)
{
    return wrapWords(text, font, size, maxWidth, maxLines).lines;
}

TextFit fitText(const QString& text, const PdfFont& font, double maxSize, double minSize, double maxWidth,
    int maxLines, double step)
{
    if (text.isEmpty())
        return {maxSize, {}};
    if (step > 0) {
        // Sizes are counted in whole steps from the top, so no rounding error creeps in.
        for (int i = 0;; ++i) {
            const double size = maxSize - i * step;
            if (size < minSize)
                break;
            // A size must hold the whole text; at the full number of lines, also without
            // breaking a word (a smaller size may keep it whole).
            Wrap wrap = wrapWords(text, font, size, maxWidth, maxLines);
            if (!wrap.dropped && (!wrap.broken || wrap.lines.size() < maxLines))
                return {size, std::move(wrap.lines)};
        }
    }
    return {minSize, wrapText(text, font, minSize, maxWidth, maxLines)};
}

QString truncateText(const QString& text, const PdfFont& font, double size, double maxWidth)
{
    if (text.isEmpty() || measureLine(text, font, size) <= maxWidth)
        return text;
    return shortenWithEllipsis(text, font, size, maxWidth);
}

} // namespace tessaly::badge
