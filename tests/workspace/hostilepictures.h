#pragma once
// Small files that announce huge pictures, written by code in a moment: what a folder may hold
// besides a shoot. Each is a valid, complete file of its format unless said otherwise.
#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <vector>

namespace hostile {

inline QByteArray segment(int marker, const QByteArray &payload)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    char len[2];
    qToBigEndian(quint16(payload.size() + 2), len);
    s.append(len, 2).append(payload);
    return s;
}

// A colour 4:2:0 JPEG of width x height whose only scan codes every DC difference as 0 in one bit
// and sends no AC coefficient (baseline: end of block, also one bit): mid grey. Progressive, libjpeg
// holds every coefficient of the picture (2 bytes each) whatever scale it decodes at.
inline QByteArray jpegDcOnly(int width, int height, bool progressive)
{
    QByteArray out("\xFF\xD8", 2);
    out += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray sof;
    char b[2];
    sof.append(char(8));
    qToBigEndian(quint16(height), b);
    sof.append(b, 2);
    qToBigEndian(quint16(width), b);
    sof.append(b, 2);
    sof.append(char(3));
    sof.append(QByteArray("\x01\x22\x00\x02\x11\x00\x03\x11\x00", 9));
    out += segment(progressive ? 0xC2 : 0xC0, sof);
    QByteArray counts(16, '\0');
    counts[0] = 1;
    out += segment(0xC4, QByteArray(1, '\x00') + counts + QByteArray(1, '\x00'));
    if (!progressive)
        out += segment(0xC4, QByteArray(1, '\x10') + counts + QByteArray(1, '\x00'));
    out += segment(0xDA, QByteArray("\x03\x01\x00\x02\x00\x03\x00\x00", 8) + QByteArray(1, char(progressive ? 0 : 63))
                             + QByteArray(1, '\0'));
    const qint64 mcus = qint64((width + 15) / 16) * ((height + 15) / 16);
    const qint64 bits = mcus * 6 * (progressive ? 1 : 2);
    out += QByteArray(qsizetype((bits + 7) / 8), '\0');
    out += QByteArray("\xFF\xD9", 2);
    return out;
}

// The progressive JPEG of jpegDcOnly followed by extraScans scans of the luma's AC coefficients
// that each say, in a few hundred bytes, that every block has none (runs of 27306 empty blocks).
// libjpeg goes over every coefficient of the picture for each scan.
inline QByteArray jpegManyScans(int width, int height, int extraScans)
{
    QByteArray out = jpegDcOnly(width, height, true);
    out.chop(2); // the end of image
    QByteArray counts(16, '\0');
    counts[0] = 1;
    out += segment(0xC4, QByteArray(1, '\x10') + counts + QByteArray(1, '\xE0')); // AC: one code, a run
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    const qint64 runs = (blocks + 27305) / 27306;
    // Each run: the code 0, then 14 bits 10101010101010 (16384 + 10922 blocks); never a byte 0xFF.
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    for (qint64 r = 0; r < runs; ++r) {
        acc = (acc << 15) | 0x2AAA;
        bits += 15;
        while (bits >= 8) {
            data.append(char((acc >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    if (bits > 0)
        data.append(char(((acc << (8 - bits)) | ((1u << (8 - bits)) - 1)) & 0xFF));
    for (int k = 0; k < extraScans; ++k)
        out += segment(0xDA, QByteArray("\x01\x01\x00\x01\x3F\x00", 6)) + data;
    return out + QByteArray("\xFF\xD9", 2);
}

// A lossless WebP of one colour: every prefix code has a single symbol, so the pixels take no bits
// and the file is a few dozen bytes at any size.
inline QByteArray webpSolid(int width, int height)
{
    quint64 value = 0;
    int count = 0;
    auto put = [&](quint64 v, int n) {
        value |= (v & ((quint64(1) << n) - 1)) << count;
        count += n;
    };
    put(quint64(width - 1), 14);
    put(quint64(height - 1), 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // no meta prefix codes
    QByteArray bits;
    auto flush = [&] {
        while (count >= 8) {
            bits.append(char(value & 0xFF));
            value >>= 8;
            count -= 8;
        }
    };
    flush();
    for (int symbol : {0x60, 0x80, 0x40, 0xFF, 0}) { // green, red, blue, alpha, distance
        put(1, 1); // simple code
        put(0, 1); // one symbol
        if (symbol < 2) {
            put(0, 1);
            put(quint64(symbol), 1);
        } else {
            put(1, 1);
            put(quint64(symbol), 8);
        }
        flush();
    }
    if (count > 0)
        bits.append(char(value & 0xFF));
    QByteArray data = QByteArray(1, '\x2f') + bits + QByteArray(8, '\0');
    if (data.size() % 2)
        data.append('\0');
    char le[4];
    QByteArray chunk("VP8L");
    qToLittleEndian(quint32(data.size()), le);
    chunk.append(le, 4).append(data);
    QByteArray riff("RIFF");
    qToLittleEndian(quint32(4 + chunk.size()), le);
    riff.append(le, 4).append("WEBP").append(chunk);
    return riff;
}

inline QByteArray pngChunk(const char *kind, const QByteArray &data)
{
    QByteArray c;
    char b[4];
    qToBigEndian(quint32(data.size()), b);
    c.append(b, 4);
    const QByteArray body = QByteArray(kind, 4) + data;
    c.append(body);
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), b);
    c.append(b, 4);
    return c;
}

// A PNG bomb: width x height 8-bit pixels of zeros (colourType 0 grey, 2 RGB, 6 RGBA), compressed
// row by row so that the picture is never held.
inline QByteArray pngZeros(int width, int height, int colourType)
{
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : 4;
    const QByteArray row(1 + qsizetype(width) * channels, '\0');
    z_stream z {};
    deflateInit(&z, 9);
    QByteArray idat;
    QByteArray buf(1 << 16, '\0');
    auto pump = [&](const QByteArray *in, int flush) {
        if (in) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in->constData()));
            z.avail_in = uInt(in->size());
        }
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = uInt(buf.size());
            deflate(&z, flush);
            idat.append(buf.constData(), buf.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    for (int y = 0; y < height; ++y)
        pump(&row, Z_NO_FLUSH);
    pump(nullptr, Z_FINISH);
    deflateEnd(&z);
    QByteArray ihdr;
    char b[4];
    qToBigEndian(quint32(width), b);
    ihdr.append(b, 4);
    qToBigEndian(quint32(height), b);
    ihdr.append(b, 4);
    ihdr.append(char(8)).append(char(colourType)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

// An ICO whose one directory entry announces announced x announced (0 is read as 256) and holds
// the picture bytes given: a PNG, or a bitmap (BITMAPINFOHEADER and its pixels).
inline QByteArray icoHolding(const QByteArray &picture, int announced = 0)
{
    QByteArray out;
    char b[4];
    auto le16 = [&](int v) {
        qToLittleEndian(quint16(v), b);
        out.append(b, 2);
    };
    auto le32 = [&](quint32 v) {
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    le16(0);
    le16(1);
    le16(1);
    out.append(char(announced & 0xFF)).append(char(announced & 0xFF)).append(char(0)).append(char(0));
    le16(1);
    le16(32);
    le32(quint32(picture.size()));
    le32(6 + 16);
    return out + picture;
}

// The header of a 32-bit bitmap of width x height for an ICO (the height counts the mask too),
// followed by rows of zeros, of which only rows are written.
inline QByteArray icoBitmap(int width, int height, int rows)
{
    QByteArray out;
    char b[4];
    auto le32 = [&](qint32 v) {
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    le32(40);
    le32(width);
    le32(height * 2);
    qToLittleEndian(quint16(1), b);
    out.append(b, 2);
    qToLittleEndian(quint16(32), b);
    out.append(b, 2);
    for (int i = 0; i < 6; ++i)
        le32(0);
    return out + QByteArray(qsizetype(width) * 4 * rows, '\0');
}

// A GIF whose screen is screen x screen pixels and whose one frame is frame x frame, all of colour 0
// (LZW codes of a 2-colour picture, clear code first, then the end code: a short, valid stream).
inline QByteArray gifFrameLargerThanScreen(int screen, int frame)
{
    QByteArray out("GIF89a");
    char b[2];
    auto le16 = [&](int v) {
        qToLittleEndian(quint16(v), b);
        out.append(b, 2);
    };
    le16(screen);
    le16(screen);
    out.append(char(0x80)).append(char(0)).append(char(0)); // a global table of 2 colours
    out.append(QByteArray("\0\0\0\xFF\xFF\xFF", 6));
    out.append(char(0x2C));
    le16(0);
    le16(0);
    le16(frame);
    le16(frame);
    out.append(char(0));
    out.append(char(2)); // LZW minimum code size
    out.append(char(2)).append(char(0x44)).append(char(0x01)).append(char(0)); // clear, end
    out.append(char(0x3B));
    return out;
}

// A TIFF of any size in a few MB, written by hand: 8-bit RGB (or RGBA with alpha, which is not
// streamed), uncompressed, in tiles of tile x tile (or strips of one row when tile is 0) that all
// point at the same bytes of one grey tile or row; 8 bytes a tile or strip for their offsets and
// counts. Those from index missingFrom on point past the end of the file, as in a file cut short.
inline QByteArray tiffSharedData(QSize size, uint32_t tile = 256, int samples = 3, qint64 missingFrom = -1)
{
    const uint32_t w = uint32_t(size.width()), h = uint32_t(size.height());
    const qint64 unitBytes = tile ? qint64(tile) * tile * samples : qint64(w) * samples;
    const qint64 units = tile ? qint64((w + tile - 1) / tile) * ((h + tile - 1) / tile) : qint64(h);
    QByteArray out("II*\0\0\0\0\0", 8);
    const auto le16 = [&out](quint16 v) { char b[2]; qToLittleEndian(v, b); out.append(b, 2); };
    const auto le32 = [&out](quint32 v) { char b[4]; qToLittleEndian(v, b); out.append(b, 4); };
    const quint32 dataAt = quint32(out.size());
    out.append(QByteArray(qsizetype(unitBytes), '\x80'));
    const quint32 bpsAt = quint32(out.size());
    for (int i = 0; i < samples; ++i)
        le16(8);
    const quint32 offsetsAt = quint32(out.size());
    const qint64 end = offsetsAt + units * 8 + 2 + 12 * 12 + 4;
    for (qint64 i = 0; i < units; ++i)
        le32(missingFrom >= 0 && i >= missingFrom ? quint32(end + 4096) : dataAt);
    const quint32 countsAt = quint32(out.size());
    for (qint64 i = 0; i < units; ++i)
        le32(quint32(unitBytes));
    const quint32 ifdAt = quint32(out.size());
    qToLittleEndian(ifdAt, out.data() + 4);
    struct Entry { quint16 tag, type; quint32 count, value; };
    std::vector<Entry> entries = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, quint32(samples), bpsAt},
                                  {259, 3, 1, 1}, {262, 3, 1, 2}};
    if (!tile)
        entries.push_back({273, 4, quint32(units), offsetsAt});
    entries.push_back({277, 3, 1, quint32(samples)});
    if (!tile)
        entries.insert(entries.end(), {{278, 4, 1, 1}, {279, 4, quint32(units), countsAt}});
    entries.push_back({284, 3, 1, 1});
    if (tile)
        entries.insert(entries.end(), {{322, 4, 1, tile}, {323, 4, 1, tile}, {324, 4, quint32(units), offsetsAt},
                                       {325, 4, quint32(units), countsAt}});
    if (samples == 4)
        entries.push_back({338, 3, 1, 2});
    le16(quint16(entries.size()));
    for (const Entry &e : entries) {
        le16(e.tag);
        le16(e.type);
        le32(e.count);
        if (e.type == 3 && e.count == 1) {
            le16(quint16(e.value));
            le16(0);
        } else {
            le32(e.value);
        }
    }
    le32(0);
    return out;
}

inline bool write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace hostile
