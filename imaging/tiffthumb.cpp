#include "imaging/tiffthumb.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace TiffThumb {

namespace {

constexpr tmsize_t kMaxSingleAlloc = 64 * 1024 * 1024;

// Messages of libtiff stay with the handle: none reach standard error or another thread's handler.
int quietHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// What the errors of one open file said: whether one was for want of memory (a buffer over the
// limit of one allocation, or an allocation that failed) rather than about the file's data.
struct Errors
{
    bool memory = false;
};

int noteErrors(TIFF *, void *user, const char *, const char *fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    const QByteArray message = QByteArray(text).toLower();
    if (message.contains("memory") || message.contains("no space") || message.contains("allocat")
        || message.contains("limit"))
        static_cast<Errors *>(user)->memory = true;
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// errors, when given, learns what the errors said (it must outlive the handle).
TiffPtr openQuietly(const QString &path, Errors *errors = nullptr)
{
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
    if (errors)
        TIFFOpenOptionsSetErrorHandlerExtR(opts, noteErrors, errors);
    else
        TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
    // "m": read through the file, not a mapping of it, so a large strip does not count against
    // the process's resident memory.
    TIFF *t = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", opts);
    TIFFOpenOptionsFree(opts);
    return TiffPtr(t);
}

} // namespace

std::vector<AreaReducer::Span> AreaReducer::spans(int source, int target)
{
    std::vector<Span> out(static_cast<std::size_t>(target));
    const qint64 inc = (qint64(source) << 16) / target;
    const qint64 c = ((qint64(target) << 14) + source - 1) / source;
    for (int d = 0; d < target; ++d) {
        const qint64 v = qint64(d) * inc;
        Span &s = out[std::size_t(d)];
        s.first = int(v >> 16);
        s.firstW = quint32(((0x10000 - (v & 0xFFFF)) * c) >> 16);
        s.midW = quint32(c);
        qint64 rest = (1 << 14) - qint64(s.firstW);
        int middle = 0;
        while (rest > c) {
            rest -= c;
            ++middle;
        }
        s.count = middle + 2;
        s.lastW = quint32(rest);
        // A span never reaches past the source when shrinking; keep it inside for any caller.
        if (s.first + s.count > source)
            s.count = qMax(1, source - s.first);
    }
    return out;
}

AreaReducer::AreaReducer(QSize source, QSize target, int samples)
    : m_source(source), m_target(target), m_samples(samples),
      m_xs(spans(source.width(), target.width())), m_ys(spans(source.height(), target.height())),
      m_row(std::size_t(target.width()) * 3), m_acc(std::size_t(target.height())),
      m_out(target, QImage::Format_RGB32)
{
}

bool AreaReducer::rowNeeded(int row) const
{
    for (int y = m_nextY; y < m_target.height(); ++y) {
        const Span &s = m_ys[std::size_t(y)];
        if (s.first > row)
            return false;
        if (row < s.first + s.count)
            return true;
    }
    return false;
}

void AreaReducer::addRow(int row, const quint8 *samples)
{
    if (!rowNeeded(row))
        return;
    // Across: 3 sums a thumbnail pixel, each shifted right by 4 as the rows are summed down.
    const int w = m_target.width();
    for (int x = 0; x < w; ++x) {
        const Span &s = m_xs[std::size_t(x)];
        quint32 r = 0, g = 0, b = 0;
        if (m_samples == 3) {
            const quint8 *p = samples + std::size_t(s.first) * 3;
            for (int k = 0; k < s.count; ++k, p += 3) {
                const quint32 wk = s.weight(k);
                r += p[0] * wk;
                g += p[1] * wk;
                b += p[2] * wk;
            }
        } else {
            const quint8 *p = samples + s.first;
            for (int k = 0; k < s.count; ++k)
                r += p[k] * s.weight(k);
            g = b = r;
        }
        m_row[std::size_t(x) * 3] = r >> 4;
        m_row[std::size_t(x) * 3 + 1] = g >> 4;
        m_row[std::size_t(x) * 3 + 2] = b >> 4;
    }
    // Down: into every thumbnail row whose span holds this row; a row is finished with its last.
    for (int y = m_nextY; y < m_target.height(); ++y) {
        const Span &s = m_ys[std::size_t(y)];
        if (s.first > row)
            break;
        if (row >= s.first + s.count)
            continue;
        std::vector<quint32> &acc = m_acc[std::size_t(y)];
        if (acc.empty())
            acc.assign(m_row.size(), 0);
        const quint32 wy = s.weight(row - s.first);
        for (std::size_t i = 0; i < acc.size(); ++i)
            acc[i] += m_row[i] * wy;
        if (row == s.first + s.count - 1) {
            auto *line = reinterpret_cast<QRgb *>(m_out.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qRgb(int(acc[std::size_t(x) * 3] >> 24), int(acc[std::size_t(x) * 3 + 1] >> 24),
                               int(acc[std::size_t(x) * 3 + 2] >> 24));
            std::vector<quint32>().swap(acc);
            if (y == m_nextY)
                ++m_nextY;
        }
    }
    while (m_nextY < m_target.height() && m_ys[std::size_t(m_nextY)].first + m_ys[std::size_t(m_nextY)].count - 1 < row)
        ++m_nextY;
}

namespace {

// The layout readReduced streams, read from an open file.
struct Layout
{
    enum Colour { Gray, GrayInverted, Rgb, Cmyk };
    QSize source;
    Colour colour = Rgb;
    int fileSamples = 0; // samples a pixel in the file (one plane)
    int sampleBytes = 1; // 1 or 2
    bool tiled = false;
    QSize tile;             // tiles only
    tmsize_t unitSize = 0;  // a decoded scanline (strips) or tile
    qint64 largestRaw = 0;  // the largest compressed strip or tile libtiff reads whole
    int outSamples() const { return colour == Rgb || colour == Cmyk ? 3 : 1; }
};

std::optional<Layout> streamableLayout(TIFF *tif, const QSize &fitted)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK, extraCount = 0;
    uint16_t *extra = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)
        || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    Layout l;
    // Pictures with alpha are drawn blended onto the surface: the whole road keeps them.
    if (extraCount != 0 || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT)
        return std::nullopt;
    if (photometric == PHOTOMETRIC_RGB && samples == 3)
        l.colour = Layout::Rgb;
    else if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1)
        l.colour = Layout::Gray;
    else if (photometric == PHOTOMETRIC_MINISWHITE && samples == 1)
        l.colour = Layout::GrayInverted;
    else if (photometric == PHOTOMETRIC_SEPARATED && samples == 4 && inkSet == INKSET_CMYK)
        l.colour = Layout::Cmyk;
    else
        return std::nullopt;
    if (width > uint32_t(std::numeric_limits<int>::max()) || height > uint32_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    l.source = QSize(int(width), int(height));
    if (fitted.isEmpty() || fitted.width() >= l.source.width() || fitted.height() >= l.source.height())
        return std::nullopt;
    l.fileSamples = samples;
    l.sampleBytes = bits / 8;
    l.tiled = TIFFIsTiled(tif);
    uint32_t units = 0;
    if (l.tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || tw > width + 1024 || th > height + 1024)
            return std::nullopt;
        l.tile = QSize(int(tw), int(th));
        l.unitSize = TIFFTileSize(tif);
        if (l.unitSize < tmsize_t(tw) * th * samples * l.sampleBytes)
            return std::nullopt;
        units = TIFFNumberOfTiles(tif);
    } else {
        l.unitSize = TIFFScanlineSize(tif);
        if (l.unitSize < tmsize_t(width) * samples * l.sampleBytes)
            return std::nullopt;
        units = TIFFNumberOfStrips(tif);
    }
    if (l.unitSize > kMaxSingleAlloc)
        return std::nullopt;
    for (uint32_t i = 0; i < units && l.largestRaw < kMaxSingleAlloc; ++i)
        l.largestRaw = qMax<qint64>(l.largestRaw, qint64(TIFFGetStrileByteCount(tif, i)));
    l.largestRaw = qMin<qint64>(l.largestRaw, kMaxSingleAlloc);
    return l;
}

// A 16-bit sample to 8 bits as Qt converts its 16-bit pictures.
inline quint8 to8(quint16 v) { return quint8((v + 128 - ((v + 128) >> 8)) >> 8); }

// One row of file samples to the 8-bit samples the reducer sums (RGB, or one gray sample).
void convertRow(const Layout &l, const quint8 *in, quint8 *out)
{
    const int w = l.source.width();
    const int n = l.fileSamples;
    if (l.sampleBytes == 1) {
        switch (l.colour) {
        case Layout::Rgb:
        case Layout::Gray:
            std::memcpy(out, in, std::size_t(w) * n);
            break;
        case Layout::GrayInverted:
            for (int x = 0; x < w; ++x)
                out[x] = quint8(255 - in[x]);
            break;
        case Layout::Cmyk:
            // As libtiff renders CMYK for Qt: each of C, M, Y against the black.
            for (int x = 0; x < w; ++x, in += 4, out += 3) {
                const unsigned k = 255u - in[3];
                out[0] = quint8(k * (255u - in[0]) / 255u);
                out[1] = quint8(k * (255u - in[1]) / 255u);
                out[2] = quint8(k * (255u - in[2]) / 255u);
            }
            break;
        }
        return;
    }
    const auto sample = [in](qsizetype i) {
        quint16 v;
        std::memcpy(&v, in + i * 2, 2);
        return v;
    };
    switch (l.colour) {
    case Layout::Rgb:
    case Layout::Gray:
        for (qsizetype i = 0; i < qsizetype(w) * n; ++i)
            out[i] = to8(sample(i));
        break;
    case Layout::GrayInverted:
        for (int x = 0; x < w; ++x)
            out[x] = to8(quint16(65535 - sample(x)));
        break;
    case Layout::Cmyk:
        for (int x = 0; x < w; ++x, out += 3) {
            const unsigned k = 255u - to8(sample(qsizetype(x) * 4 + 3));
            for (int c = 0; c < 3; ++c)
                out[c] = quint8(k * (255u - to8(sample(qsizetype(x) * 4 + c))) / 255u);
        }
        break;
    }
}

} // namespace

std::optional<qint64> reducedCost(const QString &path, const QSize &fitted)
{
    TiffPtr tif = openQuietly(path);
    if (!tif)
        return std::nullopt;
    const auto layout = streamableLayout(tif.get(), fitted);
    if (!layout)
        return std::nullopt;
    const qint64 width = layout->source.width();
    qint64 decoded = 2 * qint64(layout->unitSize); // a scanline, and libtiff's own for some codecs
    if (layout->tiled) // a tile, and the band of tiles across the picture
        decoded = qint64(layout->unitSize) + width * layout->tile.height() * layout->fileSamples * layout->sampleBytes;
    const qint64 thumb = qint64(fitted.width()) * fitted.height();
    return layout->largestRaw + decoded + width * 3 + thumb * (4 + 12 * 2) + qint64(fitted.width()) * 12 * 2
        + 2 * 1024 * 1024;
}

bool dataMissing(const QString &path)
{
    const qint64 fileSize = QFileInfo(path).size();
    TiffPtr tif = openQuietly(path);
    if (!tif)
        return false;
    const uint32_t units = TIFFIsTiled(tif.get()) ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    if (units == 0)
        return true;
    for (uint32_t i = 0; i < units; ++i) {
        int err = 0;
        const quint64 count = TIFFGetStrileByteCountWithErr(tif.get(), i, &err);
        if (err)
            return true;
        const quint64 offset = TIFFGetStrileOffsetWithErr(tif.get(), i, &err);
        if (err || count == 0 || offset > quint64(fileSize) || count > quint64(fileSize) - offset)
            return true;
    }
    return false;
}

Reduced readReduced(const QString &path, const QSize &fitted)
{
    Errors errors;
    TiffPtr tif = openQuietly(path, &errors);
    if (!tif)
        return {};
    const auto layout = streamableLayout(tif.get(), fitted);
    if (!layout)
        return {};
    // A read that fails for want of memory leaves the file to the whole-picture road; any other
    // failure is the file's.
    const auto failed = [&errors] { return Reduced {errors.memory ? Reduced::NotStreamed : Reduced::Broken, {}}; };
    const Layout &l = *layout;
    const int width = l.source.width(), height = l.source.height();
    const bool plain = l.sampleBytes == 1 && (l.colour == Layout::Rgb || l.colour == Layout::Gray);
    AreaReducer reducer(l.source, fitted, l.outSamples());
    std::vector<quint8> converted(plain ? 0 : std::size_t(width) * l.outSamples());
    const auto add = [&](int row, const quint8 *samples) {
        if (!reducer.rowNeeded(row))
            return;
        if (plain) {
            reducer.addRow(row, samples);
        } else {
            convertRow(l, samples, converted.data());
            reducer.addRow(row, converted.data());
        }
    };
    if (!l.tiled) {
        std::vector<quint8> line(static_cast<std::size_t>(l.unitSize));
        for (int row = 0; row < height; ++row) {
            // Compressed strips decode in order, so every row is read even when it is not summed.
            if (TIFFReadScanline(tif.get(), line.data(), uint32_t(row), 0) < 0)
                return failed();
            add(row, line.data());
        }
        return {Reduced::Done, reducer.result()};
    }
    // Tiles: one row of tiles at a time is put together across the picture, then reduced row by row.
    const std::size_t pixelBytes = std::size_t(l.fileSamples) * l.sampleBytes;
    const std::size_t rowBytes = std::size_t(width) * pixelBytes;
    const int tw = l.tile.width(), th = l.tile.height();
    std::vector<quint8> tile(static_cast<std::size_t>(l.unitSize));
    std::vector<quint8> band(rowBytes * std::size_t(th));
    for (int top = 0; top < height; top += th) {
        const int rows = qMin(th, height - top);
        for (int left = 0; left < width; left += tw) {
            const uint32_t index = TIFFComputeTile(tif.get(), uint32_t(left), uint32_t(top), 0, 0);
            if (TIFFReadEncodedTile(tif.get(), index, tile.data(), l.unitSize) < 0)
                return failed();
            const std::size_t across = std::size_t(qMin(tw, width - left)) * pixelBytes;
            for (int y = 0; y < rows; ++y)
                std::memcpy(band.data() + std::size_t(y) * rowBytes + std::size_t(left) * pixelBytes,
                            tile.data() + std::size_t(y) * tw * pixelBytes, across);
        }
        for (int y = 0; y < rows; ++y)
            add(top + y, band.data() + std::size_t(y) * rowBytes);
    }
    return {Reduced::Done, reducer.result()};
}

} // namespace TiffThumb
