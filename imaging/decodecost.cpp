#include "imaging/decodecost.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace DecodeCost {

namespace {

constexpr qint64 MB = 1024 * 1024;
// Buffers of a decoder beside its pictures: read buffers, tables, a few rows.
constexpr qint64 kWorkSpace = 2 * MB;

qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

qint64 bytesPerPixel(QImage::Format f)
{
    const int depth = f == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(f).bitsPerPixel();
    return qMax<qint64>(1, ceilDiv(depth, 8));
}

// The thumbnail-sized pictures of the reduction and the caption drawing.
qint64 thumbnailCost(const QSize &fitted) { return qint64(fitted.width()) * fitted.height() * 4 * 3; }

} // namespace

std::optional<JpegFrame> readJpegFrame(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    uchar b[4];
    if (f.read(reinterpret_cast<char *>(b), 2) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    JpegFrame frame;
    bool haveFrame = false;
    for (;;) {
        // A marker: one or more 0xFF, then its code.
        uchar c = 0;
        do {
            if (!f.getChar(reinterpret_cast<char *>(&c)))
                return std::nullopt;
        } while (c != 0xFF);
        do {
            if (!f.getChar(reinterpret_cast<char *>(&c)))
                return std::nullopt;
        } while (c == 0xFF);
        if (c == 0xD8 || (c >= 0xD0 && c <= 0xD7) || c == 0x01)
            continue; // markers without a length
        if (c == 0xD9)
            return std::nullopt; // the end before any scan
        if (f.read(reinterpret_cast<char *>(b), 2) != 2)
            return std::nullopt;
        const int length = qFromBigEndian<quint16>(b) - 2;
        if (length < 0)
            return std::nullopt;
        const bool sof = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
        if (sof || c == 0xDA) {
            const QByteArray seg = f.read(length);
            if (seg.size() != length)
                return std::nullopt;
            const auto *p = reinterpret_cast<const uchar *>(seg.constData());
            if (sof) {
                if (length < 6)
                    return std::nullopt;
                frame.size = QSize(qFromBigEndian<quint16>(p + 3), qFromBigEndian<quint16>(p + 1));
                frame.components = p[5];
                frame.progressive = c == 0xC2 || c == 0xC6 || c == 0xCA || c == 0xCE;
                if (frame.components < 1 || frame.components > 4 || length < 6 + 3 * frame.components)
                    return std::nullopt;
                for (int i = 0; i < frame.components; ++i) {
                    frame.h[i] = qMax(1, p[6 + 3 * i + 1] >> 4);
                    frame.v[i] = qMax(1, p[6 + 3 * i + 1] & 0x0F);
                    frame.hMax = qMax(frame.hMax, frame.h[i]);
                    frame.vMax = qMax(frame.vMax, frame.v[i]);
                }
                haveFrame = true;
            } else {
                if (!haveFrame || length < 1)
                    return std::nullopt;
                frame.multiScan = p[0] < frame.components;
                return frame;
            }
        } else if (!f.seek(f.pos() + length)) {
            return std::nullopt;
        }
    }
}

qint64 jpegCost(const JpegFrame &frame, const QSize &fitted)
{
    const qint64 w = frame.size.width(), h = frame.size.height();
    int num = 8;
    if (!fitted.isEmpty() && fitted != frame.size) {
        const double f = qMin(double(w) / fitted.width(), double(h) / fitted.height());
        num = qBound(1, int(std::ceil(8.0 / f)), 8);
    }
    const qint64 outW = ceilDiv(w * num, 8), outH = ceilDiv(h * num, 8);
    // The decoded picture (32-bit; a grey one is converted once more for the reduction).
    qint64 cost = outW * outH * (frame.components == 1 ? 5 : 4) + thumbnailCost(fitted) + kWorkSpace;
    // A row of MCUs at full width, every component, as libjpeg's buffers hold it.
    cost += w * 8 * frame.vMax * frame.components * 4;
    if (frame.progressive || frame.multiScan) {
        for (int i = 0; i < frame.components; ++i) {
            const qint64 bw = ceilDiv(ceilDiv(w * frame.h[i], frame.hMax), 8);
            const qint64 bh = ceilDiv(ceilDiv(h * frame.v[i], frame.vMax), 8);
            cost += ceilDiv(bw, frame.h[i]) * frame.h[i] * ceilDiv(bh, frame.v[i]) * frame.v[i] * 128;
        }
    }
    return cost;
}

std::optional<PngHeader> readPngHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(29);
    if (head.size() < 29 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(head.constData()) + 16;
    const quint32 w = qFromBigEndian<quint32>(p), h = qFromBigEndian<quint32>(p + 4);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    PngHeader png;
    png.size = QSize(int(w), int(h));
    png.depth = p[8];
    png.colourType = p[9];
    png.interlaced = p[12] != 0;
    return png;
}

qint64 pngCost(const PngHeader &png, QImage::Format decoded, const QSize &fitted)
{
    const bool rowByRow = png.depth == 8 && !png.interlaced
        && (png.colourType == 2 || png.colourType == 4 || png.colourType == 6) && !fitted.isEmpty()
        && fitted != png.size;
    if (!rowByRow)
        return wholeCost(png.size, decoded) + thumbnailCost(fitted);
    return qint64(png.size.width()) * 4 * 8 + thumbnailCost(fitted) + kWorkSpace;
}

qint64 wholeCost(const QSize &size, QImage::Format decoded)
{
    return qint64(size.width()) * size.height() * (bytesPerPixel(decoded) + 12) + kWorkSpace;
}

qint64 estimate(const QString &path, const QByteArray &format, const QSize &size, QImage::Format decoded,
                const QSize &fitted)
{
    if (!size.isValid() || size.isEmpty())
        return -1;
    if (format == "jpeg" || format == "jpg") {
        if (const auto frame = readJpegFrame(path); frame && frame->size == size)
            return jpegCost(*frame, fitted);
    } else if (format == "png") {
        if (const auto png = readPngHeader(path); png && png->size == size)
            return pngCost(*png, decoded, fitted);
    }
    return wholeCost(size, decoded) + thumbnailCost(fitted);
}

} // namespace DecodeCost
