#pragma once

#include <algorithm>
#include <cstdlib>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QSizeF>
#include <QString>
#include <QTemporaryDir>

namespace tessaly::test {

// A one-page PDF whose media box is `widthMm` x `heightMm` (turned by `rotate` degrees) and
// whose top left quarter is black (or, with `fillPage`, the whole page but for a 1 mm edge and
// a white window in the top left quarter, which shows which way the page is turned), padded
// with `padBytes` random bytes in an unused stream.
inline QByteArray makePdf(double widthMm, double heightMm, int rotate = 0, int padBytes = 0, bool fillPage = false)
{
    const double w = widthMm * 72 / 25.4;
    const double h = heightMm * 72 / 25.4;
    const double edge = 72 / 25.4;
    const QByteArray content = fillPage
        ? QStringLiteral("0 g %1 %1 %2 %3 re f 1 g %4 %5 %6 %7 re f")
              .arg(edge)
              .arg(w - 2 * edge)
              .arg(h - 2 * edge)
              .arg(w * 0.15)
              .arg(h * 0.6)
              .arg(w * 0.3)
              .arg(h * 0.25)
              .toLatin1()
        : QStringLiteral("0 g 0 %1 %2 %1 re f").arg(h / 2).arg(w / 2).toLatin1();
    QByteArray padding(padBytes, Qt::Uninitialized);
    for (char& byte : padding)
        byte = char(QRandomGenerator::global()->generate() & 0xff);
    QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2]%3 /Contents 4 0 R >>")
            .arg(w)
            .arg(h)
            .arg(rotate ? QStringLiteral(" /Rotate %1").arg(rotate) : QString())
            .toLatin1(),
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Length " + QByteArray::number(padding.size()) + " >>\nstream\n" + padding + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The share of the image's width and height that its non-white pixels span (their bounding box).
inline QSizeF inkSpan(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == 0xffffff)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0 || image.width() == 0 || image.height() == 0)
        return {};
    return QSizeF(double(right - left + 1) / image.width(), double(bottom - top + 1) / image.height());
}

// The page as a viewer shows it (/Rotate applied), drawn by poppler's pdftoppm with its longer
// side as long as that of `size` (-scale-to-x and -y would apply to the unturned page); a null
// image when that fails.
inline QImage viewerImage(const QByteArray& pdf, QSize size)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("page.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {};
    file.close();
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to"),
            QString::number(qMax(size.width(), size.height())), file.fileName(),
            dir.filePath(QStringLiteral("page"))});
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return QImage(dir.filePath(QStringLiteral("page.png")));
}

// How far apart two pictures look, from 0 (alike) to 1: the mean difference of their grey
// levels, both scaled to 200 x 200 pixels.
inline double lookDifference(const QImage& a, const QImage& b)
{
    const QSize common(200, 200);
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int row = 0; row < common.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int column = 0; column < common.width(); ++column)
            sum += std::abs(int(p[column]) - int(q[column]));
    }
    return sum / (255.0 * common.width() * common.height());
}

} // namespace tessaly::test
