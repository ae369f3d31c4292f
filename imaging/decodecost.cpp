/*
 * Estimates, from a picture file's header alone, how many bytes decoding it into a thumbnail will
 * hold and how many pixels and scans that decode works through, for the reservation and admission
 * checks of the decode budget. estimate and work first settle the format: the reader's name, or a
 * sniff of the first bytes for ICO, CUR and GIF. They then read only the header fields that format
 * needs: the JPEG frame and scan count, the PNG IHDR, the first ICO entry or the first GIF image
 * descriptor. The cost functions turn those fields into bytes, and each estimate they produce adds
 * the thumbnail's copies and the decoder's fixed work space.
 */
#include "imaging/decodecost.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace DecodeCost {

namespace {

constexpr qint64 MB = 1024 * 1024;
// Buffers of a decoder beside its pictures: read buffers, tables, a few rows.
constexpr qint64 kWorkSpace = 2 * MB;

// Rounds up for a positive b: ceilDiv(9, 8) is 2, ceilDiv(8, 8) is 1.
qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

// Pixels of a picture, held below what would overflow the byte counts: a picture of more than 2^40
// pixels costs more than any machine has either way.
qint64 pixels(const QSize &size) { return qMin(qint64(size.width()) * size.height(), qint64(1) << 40); }

qint64 bytesPerPixel(QImage::Format f)
{
    // An invalid format counts as 32 bits; the depth is rounded up to whole bytes and is at least
    // 1, so a 1-bit format costs 1 byte a pixel and a 24-bit one 3.
    const int depth = f == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(f).bitsPerPixel();
    return qMax<qint64>(1, ceilDiv(depth, 8));
}

// The thumbnail-sized pictures of the reduction and the caption drawing.
qint64 thumbnailCost(const QSize &fitted) { return qint64(fitted.width()) * fitted.height() * 4 * 3; }

} // namespace

namespace {

// The scans of a JPEG from f's position, just after the header of its first scan, to its end:
// the entropy-coded data is passed over to its next marker (0xFF not followed by 0x00, a fill 0xFF
// or a restart marker), the segments between scans by their lengths.
int countScans(QFile &f)
{
    // Starts at 1 because the caller has already read the header of the first scan; each further
    // start-of-scan marker adds one.
    int scans = 1;
    QByteArray buf;
    qsizetype at = 0;
    // refill reads the file in 64 KB blocks, only once the current block is used up; it is false
    // at the end of the file.
    const auto refill = [&] {
        if (at < buf.size())
            return true;
        buf = f.read(1 << 16);
        at = 0;
        return !buf.isEmpty();
    };
    const auto byte = [&](uchar &c) {
        if (!refill())
            return false;
        c = uchar(buf[at++]);
        return true;
    };
    // skip moves within the block when it can, otherwise drops the block and seeks past its unread
    // rest: with 100 bytes left and n = 300, the file moves 200 past the end of the block just
    // read.
    const auto skip = [&](qint64 n) {
        const qint64 inBuf = buf.size() - at;
        if (n <= inBuf) {
            at += qsizetype(n);
            return true;
        }
        buf.clear();
        at = 0;
        return f.seek(f.pos() + n - inBuf);
    };
    for (;;) {
        if (!refill())
            return scans;
        // Only a 0xFF can begin a marker, so entropy-coded data is passed over a block at a time.
        const qsizetype ff = buf.indexOf('\xFF', at);
        if (ff < 0) {
            at = buf.size();
            continue;
        }
        at = ff + 1;
        uchar c = 0xFF;
        // Any number of fill 0xFF bytes may come before the marker's code.
        while (c == 0xFF) {
            if (!byte(c))
                return scans;
        }
        // A stuffed 0x00, a restart marker or TEM has no length and does not end the entropy-coded
        // data.
        if (c == 0x00 || (c >= 0xD0 && c <= 0xD7) || c == 0x01)
            continue;
        if (c == 0xD9)
            return scans;
        uchar hi = 0, lo = 0;
        if (!byte(hi) || !byte(lo))
            return scans;
        const qint64 length = qint64(hi) << 8 | lo;
        // The start of scan is counted, its header skipped by its length, and the loop then
        // searches its entropy data for the next marker.
        if (c == 0xDA)
            ++scans;
        // A length below 2 or a failed seek stops the count with what was found so far.
        if (length < 2 || !skip(length - 2))
            return scans;
    }
}

} // namespace

// Reads markers from the start of image up to the first start of scan, taking size, components and
// sampling factors from the frame header; nullopt when the file is not a JPEG, ends early or has a
// malformed segment.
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
        // Bytes before a 0xFF are skipped.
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
        // The stored length counts its own two bytes.
        const int length = qFromBigEndian<quint16>(b) - 2;
        if (length < 0)
            return std::nullopt;
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share that range.
        const bool sof = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
        if (sof || c == 0xDA) {
            const QByteArray seg = f.read(length);
            if (seg.size() != length)
                return std::nullopt;
            const auto *p = reinterpret_cast<const uchar *>(seg.constData());
            if (sof) {
                if (length < 6)
                    return std::nullopt;
                // Frame header: precision at 0, height at 1, width at 3 (big-endian), component
                // count at 5, then 3 bytes a component with the sampling factors in the high and
                // low nibble of the second.
                frame.size = QSize(qFromBigEndian<quint16>(p + 3), qFromBigEndian<quint16>(p + 1));
                frame.components = p[5];
                frame.progressive = c == 0xC2 || c == 0xC6 || c == 0xCA || c == 0xCE;
                if (frame.components < 1 || frame.components > 4 || length < 6 + 3 * frame.components)
                    return std::nullopt;
                for (int i = 0; i < frame.components; ++i) {
                    // A factor of 0 is taken as 1, so the divisions in jpegCost never divide by 0.
                    frame.h[i] = qMax(1, p[6 + 3 * i + 1] >> 4);
                    frame.v[i] = qMax(1, p[6 + 3 * i + 1] & 0x0F);
                    frame.hMax = qMax(frame.hMax, frame.h[i]);
                    frame.vMax = qMax(frame.vMax, frame.v[i]);
                }
                haveFrame = true;
            } else {
                if (!haveFrame || length < 1)
                    return std::nullopt;
                // A scan with fewer components than the frame is non-interleaved; such a file is
                // costed like a progressive one.
                frame.multiScan = p[0] < frame.components;
                if (frame.progressive || frame.multiScan)
                    frame.scans = countScans(f);
                // Returns at the first scan, leaving f just past that scan's header, where
                // countScans expects to start.
                return frame;
            }
        } else if (!f.seek(f.pos() + length)) {
            return std::nullopt;
        }
    }
}

// Bytes a JPEG decode holds: its output at libjpeg's scale num/8, one row of MCUs at full width
// and, for a progressive or multi-scan file, coefficient buffers for the whole picture.
qint64 jpegCost(const JpegFrame &frame, const QSize &fitted)
{
    const qint64 w = frame.size.width(), h = frame.size.height();
    int num = 8;
    if (!fitted.isEmpty() && fitted != frame.size) {
        // f is how many times smaller the fitted size is along its less-shrunk side, and num =
        // ceil(8 / f) the smallest eighth still covering it: 4000 x 3000 fitted to 400 x 300 gives
        // f = 10, num = 1 (500 x 375); fitted to 1000 x 750, f = 4, num = 2. Enlarging clamps num
        // to 8.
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
            // 8 x 8 blocks a component covers, from its share of the width, rounded up to whole
            // MCUs of h[i] blocks; 128 bytes are a block of 64 16-bit coefficients. For 4:2:0 at w
            // = 4000, luma (h 2) gives 500 blocks across, chroma (h 1) 250.
            const qint64 bw = ceilDiv(ceilDiv(w * frame.h[i], frame.hMax), 8);
            const qint64 bh = ceilDiv(ceilDiv(h * frame.v[i], frame.vMax), 8);
            cost += ceilDiv(bw, frame.h[i]) * frame.h[i] * ceilDiv(bh, frame.v[i]) * frame.v[i] * 128;
        }
    }
    return cost;
}

namespace {

std::optional<PngHeader> pngHeaderOf(const QByteArray &head)
{
    // 29 bytes are the 8-byte signature, the IHDR chunk's length and type and its 13 data bytes;
    // IHDR must be the first chunk.
    if (head.size() < 29 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(head.constData()) + 16;
    const quint32 w = qFromBigEndian<quint32>(p), h = qFromBigEndian<quint32>(p + 4);
    // Sides of 0 or beyond the int range are rejected so they fit a QSize.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    PngHeader png;
    png.size = QSize(int(w), int(h));
    // In the IHDR data, bit depth is at 8, colour type at 9, interlace method at 12.
    png.depth = p[8];
    png.colourType = p[9];
    png.interlaced = p[12] != 0;
    return png;
}

// Formats whose readers allocate the size their header gives (ICO and GIF are read apart).
bool sizeKnownAhead(const QByteArray &format)
{
    static const QByteArrayList known = {"jpeg", "jpg", "png", "tiff", "tif", "webp", "bmp", "tga",
                                         "pbm", "pgm", "ppm", "xbm", "xpm", "wbmp"};
    return known.contains(format);
}

// The format of a file Qt's reader found by content without naming it (some plugins, ICO among
// them, leave the name empty): ICO and CUR, GIF, or none.
QByteArray sniffedFormat(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(6);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    // Reserved 0, then type 1 (icon) or 2 (cursor) as a little-endian 16-bit value.
    if (head.size() == 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) && head[3] == 0)
        return head[2] == 1 ? "ico" : "cur";
    return {};
}

} // namespace

std::optional<PngHeader> readPngHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return pngHeaderOf(f.read(29));
}

std::optional<QSize> icoPictureSize(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The 6-byte directory header and the first 16-byte entry; only this first entry is used.
    const QByteArray dir = f.read(6 + 16);
    if (dir.size() < 22)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(dir.constData());
    const quint16 type = qFromLittleEndian<quint16>(p + 2);
    if (qFromLittleEndian<quint16>(p) != 0 || (type != 1 && type != 2) || qFromLittleEndian<quint16>(p + 4) == 0)
        return std::nullopt;
    const uchar *entry = p + 6;
    // An entry side of 0 stands for 256.
    const int entryW = entry[0] ? entry[0] : 256, entryH = entry[1] ? entry[1] : 256;
    // The entry's data offset is at byte 12; the data there is a PNG or a bitmap info header.
    if (!f.seek(qFromLittleEndian<quint32>(entry + 12)))
        return std::nullopt;
    const QByteArray head = f.read(29);
    if (const auto png = pngHeaderOf(head))
        return QSize(qMax(entryW, png->size.width()), qMax(entryH, png->size.height()));
    if (head.size() < 16)
        return std::nullopt;
    const auto *b = reinterpret_cast<const uchar *>(head.constData());
    const quint32 headerSize = qFromLittleEndian<quint32>(b);
    qint64 w = 0, h = 0;
    if (headerSize == 12) { // the old core header: 16-bit sides
        w = qFromLittleEndian<quint16>(b + 4);
        h = qFromLittleEndian<quint16>(b + 6);
    } else if (headerSize >= 40 && head.size() >= 12) {
        // The 32-bit sides are signed (a negative height marks a top-down bitmap), so their
        // magnitude is used.
        w = qAbs(qint64(qFromLittleEndian<qint32>(b + 4)));
        h = qAbs(qint64(qFromLittleEndian<qint32>(b + 8)));
    } else {
        return std::nullopt;
    }
    // The bitmap's height counts the colour picture and its mask.
    h = (h + 1) / 2;
    // The stored height of 64 for a 32-pixel icon gives 32 after the halving above; each side is
    // then clamped to the int range.
    return QSize(int(qMin<qint64>(qMax<qint64>(entryW, w), 0x7FFFFFFF)),
                 int(qMin<qint64>(qMax<qint64>(entryH, h), 0x7FFFFFFF)));
}

std::optional<QSize> gifPictureSize(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(13);
    if (head.size() < 13 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    // Logical screen width and height are little-endian at 6 and 8.
    const int screenW = qFromLittleEndian<quint16>(p + 6), screenH = qFromLittleEndian<quint16>(p + 8);
    qint64 at = 13;
    // Bit 0x80 of the packed byte marks a global colour table of 3 x 2^(n+1) bytes, n its low
    // three bits: n = 7 gives 768.
    if (p[10] & 0x80)
        at += 3 * (qint64(2) << (p[10] & 7));
    for (;;) {
        if (!f.seek(at))
            return std::nullopt;
        char kind = 0;
        if (!f.getChar(&kind))
            return std::nullopt;
        // An image descriptor (left, top, width, height) of the first frame: a frame reaching past
        // the screen enlarges the size.
        if (uchar(kind) == 0x2C) {
            const QByteArray d = f.read(8);
            if (d.size() < 8)
                return std::nullopt;
            const auto *q = reinterpret_cast<const uchar *>(d.constData());
            const int right = qFromLittleEndian<quint16>(q) + qFromLittleEndian<quint16>(q + 4);
            const int bottom = qFromLittleEndian<quint16>(q + 2) + qFromLittleEndian<quint16>(q + 6);
            return QSize(qMax(screenW, right), qMax(screenH, bottom));
        }
        if (uchar(kind) != 0x21)
            return std::nullopt; // the end, or no GIF block: no frame to decode
        // An extension: its label, then sub-blocks up to an empty one.
        at = f.pos() + 1;
        // Each sub-block is a size byte and that many bytes; a size of 0 ends the extension.
        for (;;) {
            if (!f.seek(at))
                return std::nullopt;
            char n = 0;
            if (!f.getChar(&n))
                return std::nullopt;
            at += 1 + uchar(n);
            if (n == 0)
                break;
        }
    }
}

qint64 pngCost(const PngHeader &png, QImage::Format decoded, const QSize &fitted)
{
    // Only 8-bit non-interlaced RGB, grey with alpha or RGBA, shrunk to another size, is costed
    // row by row as eight 32-bit rows of the width; any other PNG as a whole decode.
    const bool rowByRow = png.depth == 8 && !png.interlaced
        && (png.colourType == 2 || png.colourType == 4 || png.colourType == 6) && !fitted.isEmpty()
        && fitted != png.size;
    if (!rowByRow)
        return wholeCost(png.size, decoded) + thumbnailCost(fitted);
    return qint64(png.size.width()) * 4 * 8 + thumbnailCost(fitted) + kWorkSpace;
}

qint64 wholeCost(const QSize &size, QImage::Format decoded)
{
    // Each pixel costs its decoded bytes plus 12 more: 1000 x 1000 in RGB32 gives 16,000,000 bytes
    // plus the 2 MB work space.
    return pixels(size) * (bytesPerPixel(decoded) + 12) + kWorkSpace;
}

qint64 realCopiesCost(const QSize &size, QImage::Format decoded)
{
    // The decoded picture plus one converted copy: none for formats scaled as they are, 8 bytes a
    // pixel for RGBA64 and Grayscale16, 4 for the rest. A 256 x 256 ARGB32 icon costs 256 x 256 x
    // 8 bytes plus work space.
    qint64 copy = 0;
    switch (decoded) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        break; // scaled as they are
    case QImage::Format_RGBA64:
    case QImage::Format_Grayscale16:
        copy = 8;
        break;
    default:
        copy = 4;
    }
    return pixels(size) * (bytesPerPixel(decoded) + copy) + kWorkSpace;
}

namespace {

// Counted per thread, raised by noteNotRead and read by notReadOnThisThread.
thread_local quint64 t_notRead = 0;

bool isContainer(const QByteArray &format) { return format == "ico" || format == "cur" || format == "gif"; }

} // namespace

quint64 notReadOnThisThread() { return t_notRead; }

void noteNotRead() { ++t_notRead; }

std::optional<Work> work(const QString &path, const QByteArray &readerFormat, const QSize &size)
{
    const QByteArray format = readerFormat.isEmpty() ? sniffedFormat(path) : readerFormat;
    // ICO, CUR and GIF take their size from the file itself, not from size, and one pass.
    const auto once = [](const std::optional<QSize> &s) { return s ? std::optional<Work>(Work {*s, 1}) : std::nullopt; };
    if (format == "ico" || format == "cur")
        return once(icoPictureSize(path));
    if (format == "gif")
        return once(gifPictureSize(path));
    if (!size.isValid())
        return std::nullopt;
    if (format == "jpeg" || format == "jpg") {
        // The scan count is used only when the frame's size matches the size the reader reported;
        // otherwise one scan is assumed.
        if (const auto frame = readJpegFrame(path); frame && frame->size == size)
            return Work {size, frame->scans};
    }
    return Work {size, 1};
}

qint64 estimate(const QString &path, const QByteArray &readerFormat, const QSize &size, QImage::Format decoded,
                const QSize &fitted)
{
    const QByteArray format = readerFormat.isEmpty() ? sniffedFormat(path) : readerFormat;
    // A named format outside the known ones is not estimated: NotRead keeps it apart from Unknown.
    if (!format.isEmpty() && !isContainer(format) && !sizeKnownAhead(format))
        return NotRead;
    if (!size.isValid() || size.isEmpty())
        return Unknown;
    if (format == "ico" || format == "cur") {
        // The icon is decoded whole (as 32-bit ARGB) and converted once for the reduction.
        const auto real = icoPictureSize(path);
        return real ? realCopiesCost(*real, QImage::Format_ARGB32) + thumbnailCost(fitted) : Unknown;
    }
    if (format == "gif") {
        const auto real = gifPictureSize(path);
        return real ? wholeCost(*real, decoded) + thumbnailCost(fitted) : Unknown;
    }
    // A file whose format was neither named nor sniffed reaches here with an empty format and is
    // Unknown.
    if (!sizeKnownAhead(format))
        return Unknown;
    if (format == "tiff" || format == "tif")
        return realCopiesCost(size, decoded) + thumbnailCost(fitted);
    if (format == "jpeg" || format == "jpg") {
        if (const auto frame = readJpegFrame(path); frame && frame->size == size)
            return jpegCost(*frame, fitted);
    } else if (format == "png") {
        if (const auto png = readPngHeader(path); png && png->size == size)
            return pngCost(*png, decoded, fitted);
    }
    // A JPEG or PNG whose header fails to read or disagrees with size falls back to a whole
    // decode, as do the remaining known formats.
    return wholeCost(size, decoded) + thumbnailCost(fitted);
}

} // namespace DecodeCost
