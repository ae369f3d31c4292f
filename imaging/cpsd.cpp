#include "imaging/cpsd.h"

#include "imaging/surface.h"

#include <QFile>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixels are written as bytes blue, green, red, alpha");

namespace {

constexpr qint64 int32Max = std::numeric_limits<qint32>::max();
constexpr qint64 readBlock = 1 << 20;
// PackBits at best stores 128 bytes in 2.
constexpr qint64 packBitsBestRatio = 64;
// Byte of a pixel (blue 0, green 1, red 2, alpha 3) that receives channel 0, 1, 2, 3.
constexpr int channelSlot[4] = {2, 1, 0, 3};

// Sequential reads of the file with every position checked against its length.
class FileCursor
{
public:
    FileCursor(QFile &f, qint64 size) : m_f(f), m_size(size) {}
    qint64 pos() const { return m_pos; }
    qint64 size() const { return m_size; }

    bool read(void *dst, qint64 n)
    {
        if (n < 0 || m_pos + n > m_size || m_f.read(static_cast<char *>(dst), n) != n)
            return false;
        m_pos += n;
        return true;
    }
    bool skip(qint64 n)
    {
        if (n < 0 || m_pos + n > m_size || m_pos + n > int32Max)
            return false;
        m_pos += n;
        return m_f.seek(m_pos);
    }
    bool int16(qint16 &v)
    {
        uchar b[2];
        if (!read(b, 2))
            return false;
        const quint16 u = qFromBigEndian<quint16>(b);
        if (u > 32767)
            return false;
        v = qint16(u);
        return true;
    }
    bool int32(qint32 &v)
    {
        uchar b[4];
        if (!read(b, 4))
            return false;
        const quint32 u = qFromBigEndian<quint32>(b);
        if (u > quint32(int32Max))
            return false;
        v = qint32(u);
        return true;
    }

private:
    QFile &m_f;
    qint64 m_size;
    qint64 m_pos = 0;
};

// Writes the byte stream of the channel planes (plane after plane, each row by row) straight into
// the pixels: byte q of plane p is sample q / bps of channel p, and only a sample's first byte is
// kept. Only the top-left keepW x keepH pixels of the width x height picture are stored. Channel 0
// writes whole pixels, firstWord | sample x firstFactor, so that grayscale and RGB need no pass of
// their own afterwards; the other channels write their byte. Bytes of planes past the wanted ones
// are only counted.
class PlaneWriter
{
public:
    struct Layout
    {
        qint64 width, height, keepW, keepH;
        int bps, wantedPlanes;
        qint64 room;
        quint32 firstWord, firstFactor;
    };

    PlaneWriter(quint32 *pixels, const Layout &l)
        : m_pixels(pixels), m_l(l), m_rowBytes(l.width * l.bps), m_keepRowBytes(l.keepW * l.bps),
          m_plane(l.width * l.height * l.bps), m_wantedEnd(m_plane * l.wantedPlanes)
    {
    }

    // count bytes from src, or count times v when src is null. False when they do not fit the room.
    bool put(const uchar *src, uchar v, qint64 count)
    {
        if (count > m_l.room - m_out)
            return false;
        if (m_out == 0 && count > 0)
            m_first = src ? src[0] : v;
        const qint64 end = m_out + count;
        while (m_out < end && m_out < m_wantedEnd) {
            const qint64 chunk = std::min(end - m_out, m_rowBytes - m_col);
            if (m_row < m_l.keepH && m_col < m_keepRowBytes) {
                const qint64 kept = std::min(chunk, m_keepRowBytes - m_col);
                if (m_p == 0)
                    writeFirst(src, v, kept);
                else
                    writeByte(src, v, kept);
            }
            if (src)
                src += chunk;
            m_out += chunk;
            m_col += chunk;
            if (m_col == m_rowBytes) {
                m_col = 0;
                if (++m_row == m_l.height) {
                    m_row = 0;
                    ++m_p;
                }
            }
        }
        m_out = end;
        return true;
    }

    // The first byte of the stream (0 when it is empty).
    uchar firstByte() const { return m_first; }

    // Kept pixels whose channel p the stream did not reach get 0 there (a whole firstWord for
    // channel 0).
    void clearMissing()
    {
        for (int p = 0; p < m_l.wantedPlanes; ++p) {
            const qint64 inPlane = std::clamp(m_out - p * m_plane, qint64(0), m_plane);
            const qint64 firstMissing = (inPlane + m_l.bps - 1) / m_l.bps; // a sample of the picture
            uchar *slot = reinterpret_cast<uchar *>(m_pixels) + channelSlot[p];
            for (qint64 y = firstMissing / m_l.width; y < m_l.keepH; ++y) {
                const qint64 from = y == firstMissing / m_l.width ? firstMissing % m_l.width : 0;
                for (qint64 x = from; x < m_l.keepW; ++x) {
                    if (p == 0)
                        m_pixels[y * m_l.keepW + x] = m_l.firstWord;
                    else
                        slot[(y * m_l.keepW + x) * 4] = 0;
                }
            }
        }
    }

private:
    // The first sample at or after byte m_col of the current row, and its kept pixel.
    qint64 firstSampleByte() const { return (m_col + m_l.bps - 1) / m_l.bps * m_l.bps; }
    qint64 pixelIndex(qint64 byteInRow) const { return m_row * m_l.keepW + byteInRow / m_l.bps; }

    void writeFirst(const uchar *src, uchar v, qint64 chunk)
    {
        const quint32 word = m_l.firstWord, factor = m_l.firstFactor;
        if (m_l.bps == 1) {
            quint32 *d = m_pixels + pixelIndex(m_col);
            if (src) {
                for (qint64 k = 0; k < chunk; ++k)
                    d[k] = word | src[k] * factor;
            } else {
                std::fill(d, d + chunk, word | v * factor);
            }
            return;
        }
        for (qint64 b = firstSampleByte(); b < m_col + chunk; b += m_l.bps)
            m_pixels[pixelIndex(b)] = word | (src ? src[b - m_col] : v) * factor;
    }

    void writeByte(const uchar *src, uchar v, qint64 chunk)
    {
        uchar *dst = reinterpret_cast<uchar *>(m_pixels) + channelSlot[m_p];
        if (m_l.bps == 1) {
            uchar *d = dst + pixelIndex(m_col) * 4;
            if (src) {
                for (qint64 k = 0; k < chunk; ++k)
                    d[k * 4] = src[k];
            } else {
                for (qint64 k = 0; k < chunk; ++k)
                    d[k * 4] = v;
            }
            return;
        }
        for (qint64 b = firstSampleByte(); b < m_col + chunk; b += m_l.bps)
            dst[pixelIndex(b) * 4] = src ? src[b - m_col] : v;
    }

    quint32 *m_pixels;
    Layout m_l;
    qint64 m_rowBytes, m_keepRowBytes, m_plane, m_wantedEnd;
    qint64 m_out = 0;
    uchar m_first = 0;
    int m_p = 0;       // plane
    qint64 m_row = 0;  // row in the plane
    qint64 m_col = 0;  // byte in the row
};

// The PackBits stream of n stored bytes, followed by one 0 byte that a last packet may read.
bool decodePackBits(QFile &f, qint64 n, PlaneWriter &out)
{
    std::vector<uchar> buf(size_t(readBlock + 256));
    qint64 base = 0; // stream index of buf[0]
    qint64 have = 0; // valid bytes in buf
    qint64 i = 0;
    while (i < n) {
        qint64 off = i - base;
        if (have - off < 130 && base + have < n) {
            std::memmove(buf.data(), buf.data() + off, size_t(have - off));
            have -= off;
            base = i;
            off = 0;
            const qint64 want = std::min(readBlock, n - (base + have));
            if (f.read(reinterpret_cast<char *>(buf.data() + have), want) != want)
                return false;
            have += want;
        }
        const uchar *p = buf.data() + off;
        const int b = p[0];
        if (b > 128) {
            const uchar v = i + 1 < n ? p[1] : 0;
            if (!out.put(nullptr, v, 257 - b))
                return false;
            i += 2;
        } else if (b < 128) {
            const qint64 len = b + 1;
            if (i + len > n) // reads past the stored bytes and the one 0 byte after them
                return false;
            if (i + len == n) {
                if (!out.put(p + 1, 0, len - 1) || !out.put(nullptr, 0, 1))
                    return false;
            } else if (!out.put(p + 1, 0, len)) {
                return false;
            }
            i += len + 1;
        } else {
            i += 1;
        }
    }
    return true;
}

bool copyRaw(QFile &f, qint64 count, PlaneWriter &out)
{
    std::vector<uchar> buf(size_t(std::min(readBlock, std::max<qint64>(count, 1))));
    while (count > 0) {
        const qint64 want = std::min<qint64>(count, qint64(buf.size()));
        if (f.read(reinterpret_cast<char *>(buf.data()), want) != want)
            return false;
        if (!out.put(buf.data(), 0, want))
            return false;
        count -= want;
    }
    return true;
}

int planesRead(int convMode)
{
    switch (convMode) {
    case cPsd::ConvGray:
    case cPsd::ConvIndexed:
        return 1;
    case cPsd::ConvRgb:
    case cPsd::ConvLab:
        return 3;
    case cPsd::ConvRgbAlpha:
    case cPsd::ConvCmyk:
        return 4;
    default:
        return 0;
    }
}

// The Lab conversion in tables: X by (L, a), Y by L, Z by (L, b), and for each output level t the
// smallest linear value that gives at least t. The transfer is monotonic, so a search in the
// levels gives what the formula gives.
struct LabTables
{
    std::vector<double> X, Y, Z;
    std::array<double, 256> level {};

    static double cube(double v) { return v * v * v; }
    static double fy(int L) { return (double(L) / 2.55 + 16.0) / 116.0; }
    static int transfer(double v)
    {
        if (v > 0.00304)
            v = std::pow(v, 0.41667) * 1.055 - 0.055;
        else
            v = v * 12.92;
        const double t = std::nearbyint(v * 255.0);
        return t > 255 ? 255 : t < 0 ? 0 : int(t);
    }
    static double red(double x, double y, double z) { return 3.079978 * x - 1.53715 * y - 0.542555 * z; }
    static double green(double x, double y, double z) { return -0.921248 * x + 1.875992 * y + 0.045225 * z; }
    static double blue(double x, double y, double z) { return 0.052891 * x - 0.204043 * y + 1.150671 * z; }

    LabTables() : X(65536), Y(256), Z(65536)
    {
        for (int L = 0; L < 256; ++L) {
            const double f = fy(L);
            Y[size_t(L)] = cube(f);
            for (int c = 0; c < 256; ++c) {
                X[size_t(L * 256 + c)] = cube(double(c - 128) / 500.0 + f);
                Z[size_t(L * 256 + c)] = cube(f - double(c - 128) / 200.0);
            }
        }
        // Bisection over the doubles in their order (as 64-bit keys) for each level.
        auto key = [](double d) {
            qint64 k;
            std::memcpy(&k, &d, 8);
            return k < 0 ? std::numeric_limits<qint64>::min() - k : k;
        };
        auto fromKey = [](qint64 k) {
            if (k < 0)
                k = std::numeric_limits<qint64>::min() - k;
            double d;
            std::memcpy(&d, &k, 8);
            return d;
        };
        level[0] = -std::numeric_limits<double>::infinity();
        for (int t = 1; t < 256; ++t) {
            qint64 lo = key(-1.0e6), hi = key(1.0e6); // transfer(lo) < t <= transfer(hi)
            while (quint64(hi) - quint64(lo) > 1) {
                const qint64 mid = qint64(quint64(lo) + (quint64(hi) - quint64(lo)) / 2);
                if (transfer(fromKey(mid)) >= t)
                    hi = mid;
                else
                    lo = mid;
            }
            level[size_t(t)] = fromKey(hi);
        }
    }

    int toLevel(double v) const
    {
        // The number of levels 1..255 whose threshold v reaches.
        return int(std::upper_bound(level.begin() + 1, level.end(), v) - (level.begin() + 1));
    }

    quint32 convert(int L, int a, int b) const
    {
        const double x = X[size_t(L * 256 + a)], y = Y[size_t(L)], z = Z[size_t(L * 256 + b)];
        return quint32(toLevel(red(x, y, z))) << 16 | quint32(toLevel(green(x, y, z))) << 8
            | quint32(toLevel(blue(x, y, z)));
    }

    static const LabTables &get()
    {
        static const LabTables tables;
        return tables;
    }
};

int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Turns the channel bytes in the pixels into the final colours. Grayscale and RGB are final once
// written (see PlaneWriter).
void finishPixels(quint32 *px, qint64 count, int convMode, bool opaque, const std::array<quint32, 256> &palette)
{
    const quint32 alpha = opaque ? 0xFF000000u : 0u;
    switch (convMode) {
    case cPsd::ConvGray:
    case cPsd::ConvRgb:
        break;
    case cPsd::ConvIndexed:
        for (qint64 i = 0; i < count; ++i)
            px[i] = alpha | palette[(px[i] >> 16) & 0xFF];
        break;
    case cPsd::ConvRgbAlpha:
        if (!opaque) {
            for (qint64 i = 0; i < count; ++i)
                px[i] = (255u - (px[i] >> 24)) << 24 | (px[i] & 0xFFFFFF);
        }
        break;
    case cPsd::ConvCmyk:
        for (qint64 i = 0; i < count; ++i) {
            const int k = int(px[i] >> 24) - 255;
            const int r = clampByte(int((px[i] >> 16) & 0xFF) + k);
            const int g = clampByte(int((px[i] >> 8) & 0xFF) + k);
            const int b = clampByte(int(px[i] & 0xFF) + k);
            px[i] = alpha | quint32(r) << 16 | quint32(g) << 8 | quint32(b);
        }
        break;
    case cPsd::ConvLab: {
        const LabTables &lab = LabTables::get();
        for (qint64 i = 0; i < count; ++i)
            px[i] = alpha | lab.convert(int((px[i] >> 16) & 0xFF), int((px[i] >> 8) & 0xFF), int(px[i] & 0xFF));
        break;
    }
    default:
        std::fill(px, px + count, alpha);
        break;
    }
}

// Reads and converts the file; fields keeps what was read even when it fails.
bool decodePsd(const QString &path, bool opaque, const std::function<QSize(qint32, qint32)> &keepPart,
               cPsd::Fields &fields, QImage &out)
{
    out = QImage();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = f.size();
    if (fileSize > int32Max)
        return false;
    FileCursor in(f, fileSize);
    PsdHeader &h = fields.header;

    if (!in.read(h.Signature.data(), 4) || !in.int16(h.Version) || !in.read(h.Reserved.data(), 6)
        || !in.int16(h.Channels))
        return false;
    if (!in.int32(h.Rows))
        return false;
    fields.picHeight = h.Rows;
    if (!in.int32(h.Columns))
        return false;
    fields.picWidth = h.Columns;
    if (!in.int16(h.Depth) || !in.int16(h.Mode) || !in.int32(h.ColorDataLen))
        return false;
    if (h.Mode == 2) {
        const qint64 n = std::min<qint64>(h.ColorDataLen, qint64(fields.colorData.size()));
        if (!in.read(fields.colorData.data(), n) || !in.skip(h.ColorDataLen - n))
            return false;
    } else if (!in.skip(h.ColorDataLen)) {
        return false;
    }
    qint32 resourcesLen = 0, layersLen = 0;
    if (!in.int32(resourcesLen) || !in.skip(resourcesLen) || !in.int32(layersLen) || !in.skip(layersLen)
        || !in.int16(h.Compression))
        return false;

    switch (h.Mode) {
    case 1: fields.convMode = cPsd::ConvGray; break;
    case 2: fields.convMode = cPsd::ConvIndexed; break;
    case 3: fields.convMode = h.Channels == 4 ? cPsd::ConvRgbAlpha : cPsd::ConvRgb; break;
    case 4: fields.convMode = cPsd::ConvCmyk; break;
    case 9: fields.convMode = cPsd::ConvLab; break;
    default: fields.convMode = cPsd::ConvNone; break;
    }
    fields.bytesPerSample = h.Depth / 8;

    if (h.Compression != 0 && h.Compression != 1)
        return false;
    if (h.Compression == 1 && !in.skip(qint64(h.Channels) * h.Rows * 2))
        return false;
    const qint64 n = fileSize - in.pos();

    const qint64 w = h.Columns, ht = h.Rows, pixels = w * ht;
    if (pixels > int32Max / 5) // Columns x 5 x Rows beyond the 32-bit signed range
        return false;
    const int bps = fields.bytesPerSample;
    qint64 room = n + 1; // raw: the stored bytes and the 0 byte after them
    if (h.Compression == 1) {
        room = std::max(pixels * 5, qint64(h.Channels) * bps * pixels);
        if (room > int32Max)
            return false;
        room += 1;
    }

    std::array<quint32, 256> palette {};
    if (fields.convMode == cPsd::ConvIndexed) {
        const qint64 m = h.ColorDataLen / 3;
        if (m > 256)
            return false;
        for (qint64 c = 0; c < m; ++c)
            palette[size_t(c)] = quint32(fields.colorData[size_t(c)]) << 16
                | quint32(fields.colorData[size_t(m + c)]) << 8 | quint32(fields.colorData[size_t(2 * m + c)]);
    }

    const qint64 plane = pixels * bps;
    const int planesNeeded = planesRead(fields.convMode);
    if (planesNeeded > 0 && pixels > 0) {
        const qint64 lastRead = (planesNeeded - 1) * plane + (pixels - 1) * bps;
        if (lastRead > int32Max || lastRead >= room)
            return false;
    }
    // The stored data must be able to back the picture.
    const qint64 backed = qint64(std::max(planesNeeded, 1)) * pixels * std::max<qint64>(h.Depth, 1);
    if ((backed + 8 * packBitsBestRatio - 1) / (8 * packBitsBestRatio) > n)
        return false;

    if (pixels == 0)
        return true;
    QSize kept {int(w), int(ht)};
    if (keepPart) {
        const QSize part = keepPart(h.Columns, h.Rows);
        if (part.isValid())
            kept = kept.boundedTo(part);
    }
    if (kept.isEmpty())
        return true;
    QImage image(kept, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    const int wanted = plane == 0 ? 0 : (opaque && fields.convMode == cPsd::ConvRgbAlpha) ? 3 : planesNeeded;
    const quint32 alpha = opaque ? 0xFF000000u : 0u;
    const bool rgb = fields.convMode == cPsd::ConvRgb || (opaque && fields.convMode == cPsd::ConvRgbAlpha);
    const quint32 firstWord = (rgb || fields.convMode == cPsd::ConvGray) ? alpha : 0u;
    const quint32 firstFactor = fields.convMode == cPsd::ConvGray ? 0x010101u : 0x10000u;
    // Samples below 8 bits are 0 bytes each: every pixel reads every channel from the first byte.
    const bool uniform = plane == 0 && planesNeeded > 0;
    PlaneWriter writer(bits, {w, ht, kept.width(), kept.height(), std::max(bps, 1), wanted, room, firstWord, firstFactor});
    const qint64 rawBytes = std::min(n, uniform ? qint64(1) : plane * wanted);
    const bool decoded = h.Compression == 1 ? decodePackBits(f, n, writer) : copyRaw(f, rawBytes, writer);
    if (!decoded)
        return false;
    const qint64 count = qint64(kept.width()) * kept.height();
    if (uniform) {
        const quint32 v = writer.firstByte();
        const quint32 word = (rgb || fields.convMode == cPsd::ConvGray) ? alpha | v * 0x010101u : v * 0x01010101u;
        std::fill(bits, bits + count, word);
    } else {
        writer.clearMissing();
    }
    finishPixels(bits, count, rgb ? int(cPsd::ConvRgb) : fields.convMode, opaque, palette);
    out = image;
    return true;
}

} // namespace

std::optional<qint32> cPsd::Scanline() const
{
    const qint64 v = qint64(m_picWidth) * 4;
    return v > int32Max ? std::nullopt : std::optional<qint32>(qint32(v));
}

std::optional<qint32> cPsd::SizeImage() const
{
    const qint64 v = qint64(m_picWidth) * m_picHeight * 4;
    return v > int32Max ? std::nullopt : std::optional<qint32>(qint32(v));
}

bool cPsd::LoadPsdFile(const QString &path)
{
    m_bitmap = QImage();
    m_path = path;
    Fields fields;
    const bool ok = decodePsd(path, true, m_keep, fields, m_bitmap);
    m_header = fields.header;
    m_picWidth = fields.picWidth;
    m_picHeight = fields.picHeight;
    m_convMode = fields.convMode;
    m_bytesPerSample = fields.bytesPerSample;
    m_colorData = fields.colorData;
    if (!ok)
        m_bitmap = QImage();
    return ok;
}

bool cPsd::SetToArray(QByteArray &out) const
{
    const auto size = SizeImage();
    if (!size)
        return false;
    out = QByteArray(qsizetype(*size) + 1, '\0');
    Fields fields;
    QImage image;
    if (!m_path.isEmpty() && decodePsd(m_path, false, {}, fields, image) && !image.isNull()
        && image.width() == m_picWidth && image.height() == m_picHeight)
        std::memcpy(out.data(), image.constBits(), size_t(*size));
    return true;
}

qint32 cPsd::DrawToDC(QImage &dc, qint32 x, qint32 y) const
{
    if (m_bitmap.isNull() || dc.isNull())
        return 0;
    const QRect target = dc.rect().intersected(QRect(x, y, m_bitmap.width(), m_bitmap.height()));
    if (target.isEmpty())
        return 1;
    if (dc.format() == QImage::Format_RGB32 || dc.format() == QImage::Format_ARGB32) {
        const qsizetype bytes = qsizetype(target.width()) * 4;
        for (int row = target.top(); row <= target.bottom(); ++row) {
            const uchar *src = m_bitmap.constScanLine(row - y) + qsizetype(target.left() - x) * 4;
            std::memcpy(dc.scanLine(row) + qsizetype(target.left()) * 4, src, size_t(bytes));
        }
    } else {
        QPainter p(&dc);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(x, y, m_bitmap);
    }
    return 1;
}

qint32 cPsd::DrawToDC(Surface &dc, qint32 x, qint32 y) const
{
    const QSize size = dc.pixelSize();
    if (m_bitmap.isNull() || size.isEmpty())
        return 0;
    if (x == 0 && y == 0 && size.width() <= m_bitmap.width() && size.height() <= m_bitmap.height()) {
        if (size == m_bitmap.size()) {
            dc.setContent(m_bitmap);
        } else {
            // A read-only view of the top-left part that keeps the bitmap alive; drawing into
            // the surface later detaches it.
            auto *keep = new QImage(m_bitmap);
            const QImage view(keep->constBits(), size.width(), size.height(), keep->bytesPerLine(),
                              QImage::Format_RGB32, [](void *info) { delete static_cast<QImage *>(info); }, keep);
            dc.setContent(view);
        }
        return 1;
    }
    return DrawToDC(dc.dc(), x, y);
}

bool cPsd::FreePsd()
{
    m_bitmap = QImage();
    return true;
}

quint32 cPsd::labToRgb(quint8 L, quint8 a, quint8 b)
{
    const double fy = LabTables::fy(L);
    const double x = LabTables::cube(double(int(a) - 128) / 500.0 + fy);
    const double y = LabTables::cube(fy);
    const double z = LabTables::cube(fy - double(int(b) - 128) / 200.0);
    return quint32(LabTables::transfer(LabTables::red(x, y, z))) << 16
        | quint32(LabTables::transfer(LabTables::green(x, y, z))) << 8
        | quint32(LabTables::transfer(LabTables::blue(x, y, z)));
}
