/*
 * Finds the size and rotation of a PDF's first page with QPDF. The entry points open the document
 * from Base64 text, a file or bytes in memory, and pageSizeOf does the measuring for all of them.
 * Base64 text whose length is a multiple of four is read through Base64Source, which decodes only
 * the blocks QPDF asks for; other text is decoded whole first. A standard exception while opening
 * or measuring ends as nullopt.
 */
#include "PdfPageSize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <QFile>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stdexcept>
#include <vector>

namespace tessaly {

namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so 288 points are 101.6 mm.
constexpr double kMillimetresPerPoint = 25.4 / 72;

// The bytes of a Base64 text, decoded a block at a time as they are first read.
class Base64Source : public InputSource {
public:
    // Only a reference to the text is kept, so it must outlive this object, and its length must be
    // a multiple of four. For 4100 characters ending in one "=", m_size is 1025 * 3 - 1 = 3074
    // bytes, which takes two blocks.
    explicit Base64Source(const QByteArray& base64)
        : m_text(base64)
    {
        const qsizetype padding = base64.endsWith("==") ? 2 : base64.endsWith('=') ? 1 : 0;
        m_size = base64.size() / 4 * 3 - padding;
        // The full size is reserved at once, but the content of a block is meaningless until its
        // flag in m_decoded is set. Reads must therefore go through ensure.
        m_bytes.resize(m_size);
        m_decoded.assign(size_t((m_size + kBlock - 1) / kBlock), false);
    }

    // Returns where the line end begins and leaves the position behind the whole run of CR and LF:
    // for "ab\r\n\ncd" read from 0, it returns 2 and stops at 5. Without a line end both are
    // m_size.
    qpdf_offset_t findAndSkipNextEOL() override
    {
        while (m_position < m_size && !isEol(byteAt(m_position)))
            ++m_position;
        const qpdf_offset_t eol = m_position;
        while (m_position < m_size && isEol(byteAt(m_position)))
            ++m_position;
        return eol;
    }
    const std::string& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        const qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_position : m_size;
        if (base + offset < 0)
            throw std::runtime_error("seek before the start");
        // Clamping to the end keeps m_position between 0 and m_size, which the count in read
        // depends on.
        m_position = std::min<qpdf_offset_t>(base + offset, m_size);
    }
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override
    {
        // QPDF asks the base class for the start of the last read, so this must be stored before
        // the position moves.
        last_offset = m_position;
        const qpdf_offset_t count = std::min<qpdf_offset_t>(qpdf_offset_t(length), m_size - m_position);
        // Returning at the end of the data also spares ensure a count of 0, for which its
        // last-block calculation is not meant.
        if (count <= 0)
            return 0;
        ensure(m_position, count);
        std::memcpy(buffer, m_bytes.constData() + m_position, size_t(count));
        m_position += count;
        return size_t(count);
    }
    // The character is ignored because the bytes never change; stepping back is enough to read it
    // again.
    void unreadCh(char) override
    {
        if (m_position > 0)
            --m_position;
    }

private:
    // The block size must be a multiple of 3, so that each block starts on a Base64 group and can
    // be decoded alone.
    static constexpr qpdf_offset_t kBlock = 3 * 1024; // 4096 Base64 characters

    static bool isEol(char c) { return c == '\r' || c == '\n'; }
    char byteAt(qpdf_offset_t offset)
    {
        ensure(offset, 1);
        return m_bytes[qsizetype(offset)];
    }
    void ensure(qpdf_offset_t offset, qpdf_offset_t count)
    {
        // The range may cross blocks: 100 bytes from offset 3000 end at 3099 and need blocks 0 and
        // 1.
        for (qpdf_offset_t block = offset / kBlock; block <= (offset + count - 1) / kBlock; ++block) {
            if (m_decoded[size_t(block)])
                continue;
            // Block 1 starts at character 4096; mid returns a shorter piece for the last block.
            const QByteArray bytes = QByteArray::fromBase64(
                m_text.mid(qsizetype(block * kBlock / 3 * 4), qsizetype(kBlock / 3 * 4)));
            const qpdf_offset_t start = block * kBlock;
            // The copy is cut at m_size so that the last block can't write past the end of
            // m_bytes.
            std::memcpy(m_bytes.data() + start, bytes.constData(),
                size_t(std::min<qpdf_offset_t>(qpdf_offset_t(bytes.size()), m_size - start)));
            m_decoded[size_t(block)] = true;
        }
    }

    const QByteArray& m_text;
    qpdf_offset_t m_size = 0;
    QByteArray m_bytes;
    std::vector<bool> m_decoded;
    qpdf_offset_t m_position = 0;
    const std::string m_name = "badge";
};

std::optional<PageSizeMm> pageSizeOf(QPDF& document)
{
    const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document).getAllPages();
    if (pages.empty())
        return std::nullopt;
    QPDFPageObjectHelper page = pages.front();
    QPDFObjectHandle box = page.getMediaBox();
    if (!box.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
    // The box may name its corners in either order, hence the absolute differences.
    PageSizeMm size {std::abs(rect.urx - rect.llx) * kMillimetresPerPoint,
        std::abs(rect.ury - rect.lly) * kMillimetresPerPoint};
    // Written as a negation so that NaN is refused along with zero.
    if (!(size.width > 0 && size.height > 0))
        return std::nullopt;
    // Inherited from the page tree when the page itself has none.
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    // Rotation is brought into 0 to 270: -90 becomes 270 and 450 becomes 90. Width and height stay
    // as the box gives them, unswapped.
    if (rotate.isInteger() && rotate.getIntValue() % 90 == 0)
        size.rotate = int((rotate.getIntValue() % 360 + 360) % 360);
    return size;
}

} // namespace

std::optional<PageSizeMm> firstPageSizeMmOfBase64(const QByteArray& base64)
{
    // Base64 without line breaks or other characters maps blocks of text to blocks of bytes.
    if (base64.isEmpty() || base64.size() % 4 != 0)
        return firstPageSizeMm(QByteArray::fromBase64(base64));
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        document.processInputSource(std::make_shared<Base64Source>(base64));
        return pageSizeOf(document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PageSizeMm> firstPageSizeMmOfFile(const QString& path)
{
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // The encoded name is a temporary that lives until processFile returns.
        document.processFile(QFile::encodeName(path).constData());
        return pageSizeOf(document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PageSizeMm> firstPageSizeMm(const QByteArray& pdf)
{
    if (pdf.isEmpty())
        return std::nullopt;
    try {
        // QPDF reads the caller's buffer without copying it, so the document must not outlive pdf;
        // as a local it ends first.
        QPDF document;
        document.setSuppressWarnings(true);
        // Only the page tree is read; content streams stay untouched.
        document.processMemoryFile("badge", pdf.constData(), size_t(pdf.size()));
        return pageSizeOf(document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace tessaly
