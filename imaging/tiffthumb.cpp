#include "imaging/tiffthumb.h"

#include <QFile>

#include <tiffio.h>

#include <cstdarg>
#include <limits>
#include <memory>

namespace TiffThumb {

namespace {

constexpr tmsize_t kMaxSingleAlloc = 64 * 1024 * 1024;

// Messages of libtiff stay with the handle: none reach standard error or another thread's handler.
int quietHandler(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser
{
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr openQuietly(const QString &path)
{
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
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
    QSize source;
    int samples = 0;
    tmsize_t lineSize = 0;
};

std::optional<Layout> streamableLayout(TIFF *tif, const QSize &fitted)
{
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)
        || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3;
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK && samples == 1;
    if (TIFFIsTiled(tif) || bits != 8 || !(rgb || gray) || planar != PLANARCONFIG_CONTIG
        || orientation != ORIENTATION_TOPLEFT)
        return std::nullopt;
    if (width > uint32_t(std::numeric_limits<int>::max()) || height > uint32_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    const QSize source {int(width), int(height)};
    if (fitted.isEmpty() || fitted.width() >= source.width() || fitted.height() >= source.height())
        return std::nullopt;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize < tmsize_t(width) * samples || lineSize > kMaxSingleAlloc)
        return std::nullopt;
    return Layout {source, samples, lineSize};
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
    // The compressed strip libtiff reads whole (at most its single-allocation limit).
    qint64 strip = 0;
    const uint32_t strips = TIFFNumberOfStrips(tif.get());
    for (uint32_t i = 0; i < strips && strip < kMaxSingleAlloc; ++i)
        strip = qMax<qint64>(strip, qint64(TIFFGetStrileByteCount(tif.get(), i)));
    strip = qMin<qint64>(strip, kMaxSingleAlloc);
    const qint64 thumb = qint64(fitted.width()) * fitted.height();
    return strip + 2 * qint64(layout->lineSize) + thumb * (4 + 12 * 2) + qint64(fitted.width()) * 12 * 2
        + 2 * 1024 * 1024;
}

std::optional<QImage> readReduced(const QString &path, const QSize &fitted)
{
    TiffPtr tif = openQuietly(path);
    if (!tif)
        return std::nullopt;
    const auto layout = streamableLayout(tif.get(), fitted);
    if (!layout)
        return std::nullopt;
    const QSize source = layout->source;
    const int height = source.height();
    AreaReducer reducer(source, fitted, layout->samples);
    std::vector<quint8> line(static_cast<std::size_t>(layout->lineSize));
    for (int row = 0; row < height; ++row) {
        // Compressed strips decode in order, so every row is read even when it is not summed.
        if (TIFFReadScanline(tif.get(), line.data(), uint32_t(row), 0) < 0)
            return std::nullopt;
        reducer.addRow(row, line.data());
    }
    return reducer.result();
}

} // namespace TiffThumb
