#include "imaging/pngwriter.h"

#include <QColorSpace>
#include <QtEndian>

#include <libdeflate.h>

#include <limits>
#include <memory>
#include <vector>

namespace PngWriter {
namespace {

constexpr int kLevel = 1; // libdeflate's fastest

struct CompressorFree
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread: the import's workers encode at the same time.
std::unique_ptr<libdeflate_compressor, CompressorFree> &compressorSlot()
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> c;
    return c;
}

libdeflate_compressor *compressor()
{
    auto &c = compressorSlot();
    if (!c)
        c.reset(libdeflate_alloc_compressor(kLevel));
    return c.get();
}

void putBigEndian(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// A chunk: length, type, data, CRC-32 of type and data.
void putChunk(QByteArray &out, const char type[4], const char *data, qsizetype size)
{
    putBigEndian(out, quint32(size));
    const qsizetype at = out.size();
    out.append(type, 4);
    out.append(data, size);
    const quint32 crc = libdeflate_crc32(0, out.constData() + at, std::size_t(size) + 4);
    putBigEndian(out, crc);
}

// Work buffers one thread keeps from picture to picture, so that a run of thumbnails neither
// allocates nor clears them again (fresh pages of a large thumbnail cost more than filling them).
struct Scratch
{
    std::unique_ptr<uchar[]> rows;
    std::size_t rowsSize = 0;
    std::unique_ptr<char[]> packed;
    std::size_t packedSize = 0;
};

// Room for size bytes in buffer (its contents are not kept).
template<typename T>
T *room(std::unique_ptr<T[]> &buffer, std::size_t &have, std::size_t size)
{
    if (have < size) {
        buffer.reset();
        buffer.reset(new T[size]); // not value-initialised: every byte is written before use
        have = size;
    }
    return buffer.get();
}

Scratch &scratch()
{
    thread_local Scratch s;
    return s;
}

// The rows as PNG scanlines: filter type 1 (Sub) then R, G, B of each pixel, each byte less the
// same byte of the pixel to its left (modulo 256). Written into the thread's scratch rows.
std::size_t subFilteredRows(const QImage &picture, uchar *&out)
{
    const int w = picture.width(), h = picture.height();
    const std::size_t line = std::size_t(w) * 3 + 1;
    Scratch &s = scratch();
    uchar *rows = room(s.rows, s.rowsSize, line * std::size_t(h));
    out = rows;
    for (int y = 0; y < h; ++y) {
        const auto *src = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        uchar *dst = rows + line * std::size_t(y);
        *dst++ = 1;
        uchar r0 = 0, g0 = 0, b0 = 0;
        for (int x = 0; x < w; ++x) {
            const QRgb p = src[x];
            const uchar r = uchar(qRed(p)), g = uchar(qGreen(p)), b = uchar(qBlue(p));
            dst[0] = uchar(r - r0);
            dst[1] = uchar(g - g0);
            dst[2] = uchar(b - b0);
            dst += 3;
            r0 = r;
            g0 = g;
            b0 = b;
        }
    }
    return line * std::size_t(h);
}

} // namespace

void releaseThreadBuffers()
{
    scratch() = Scratch();
    compressorSlot().reset();
}

std::optional<QByteArray> encodeRgb32(const QImage &picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB32 || picture.colorSpace().isValid()
        || !picture.textKeys().isEmpty() || !picture.offset().isNull())
        return std::nullopt;
    libdeflate_compressor *c = compressor();
    if (!c)
        return std::nullopt;
    uchar *rows = nullptr;
    const std::size_t rowBytes = subFilteredRows(picture, rows);
    const std::size_t bound = libdeflate_zlib_compress_bound(c, rowBytes);
    if (bound > std::size_t(std::numeric_limits<int>::max()) - 1024)
        return std::nullopt;
    Scratch &s = scratch();
    char *idat = room(s.packed, s.packedSize, bound);
    const std::size_t packed = libdeflate_zlib_compress(c, rows, rowBytes, idat, bound);
    if (packed == 0)
        return std::nullopt;

    QByteArray out;
    out.reserve(qsizetype(packed) + 64);
    out.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    putBigEndian(ihdr, quint32(picture.width()));
    putBigEndian(ihdr, quint32(picture.height()));
    ihdr.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    putChunk(out, "IHDR", ihdr.constData(), ihdr.size());
    if (picture.dotsPerMeterX() > 0 || picture.dotsPerMeterY() > 0) {
        QByteArray phys;
        putBigEndian(phys, quint32(qMax(0, picture.dotsPerMeterX())));
        putBigEndian(phys, quint32(qMax(0, picture.dotsPerMeterY())));
        phys.append('\x01'); // unit: the metre
        putChunk(out, "pHYs", phys.constData(), phys.size());
    }
    putChunk(out, "IDAT", idat, qsizetype(packed));
    putChunk(out, "IEND", "", 0);
    return out;
}

} // namespace PngWriter
