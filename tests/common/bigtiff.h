#pragma once
// Writes large TIFFs (a 100 MP medium-format picture) quickly and small on disk: smooth gradients
// with a checker of sharp edges, deflate with the horizontal predictor at its fastest level, so a
// test or a benchmark has one in about a second. Strips or tiles, 8 or 16 bits a sample, RGB or
// CMYK.
#include <QFile>
#include <QSize>
#include <QString>

#include <tiffio.h>

#include <cstring>
#include <vector>

namespace bigtiff {

struct Kind
{
    int bits = 8;           // 8 or 16
    bool cmyk = false;      // CMYK (4 samples) instead of RGB
    uint32_t tile = 0;      // > 0: tiles of tile x tile, else strips
    uint32_t rowsPerStrip = 32;
};

// The samples of row y (width pixels) as Kind asks for them, native byte order.
inline void fillRow(std::vector<uint8_t> &row, int width, int height, int y, const Kind &k)
{
    const int samples = k.cmyk ? 4 : 3;
    const int bytes = k.bits / 8;
    row.resize(std::size_t(width) * samples * bytes);
    for (int x = 0; x < width; ++x) {
        const bool dark = ((x / 512) + (y / 512)) % 2 == 1;
        unsigned v[4] = {unsigned(x) * 65535u / unsigned(qMax(1, width - 1)),
                         unsigned(y) * 65535u / unsigned(qMax(1, height - 1)), dark ? 8000u : 56000u, 0};
        if (k.cmyk) {
            for (int s = 0; s < 3; ++s)
                v[s] = 65535 - v[s];
        }
        for (int s = 0; s < samples; ++s) {
            uint8_t *p = row.data() + (std::size_t(x) * samples + s) * bytes;
            if (bytes == 1) {
                p[0] = uint8_t(v[s] >> 8);
            } else {
                const uint16_t v16 = uint16_t(v[s]);
                std::memcpy(p, &v16, 2);
            }
        }
    }
}

inline bool write(const QString &path, QSize size, const Kind &k)
{
    TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t)
        return false;
    const int samples = k.cmyk ? 4 : 3;
    const uint32_t w = uint32_t(size.width()), h = uint32_t(size.height());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(k.bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
    std::vector<uint8_t> row;
    bool ok = true;
    if (k.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
        const std::size_t px = std::size_t(samples) * (k.bits / 8);
        std::vector<uint8_t> band(std::size_t(w) * px * k.tile);
        std::vector<uint8_t> tile(std::size_t(k.tile) * k.tile * px);
        for (uint32_t ty = 0; ty < h && ok; ty += k.tile) {
            const uint32_t rows = qMin(k.tile, h - ty);
            for (uint32_t y = 0; y < rows; ++y) {
                fillRow(row, int(w), int(h), int(ty + y), k);
                std::memcpy(band.data() + std::size_t(y) * w * px, row.data(), row.size());
            }
            for (uint32_t tx = 0; tx < w && ok; tx += k.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                const uint32_t across = qMin(k.tile, w - tx);
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(tile.data() + std::size_t(y) * k.tile * px,
                                band.data() + (std::size_t(y) * w + tx) * px, across * px);
                ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip);
        for (uint32_t y = 0; y < h && ok; ++y) {
            fillRow(row, int(w), int(h), int(y), k);
            ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
        }
    }
    TIFFClose(t);
    return ok;
}

} // namespace bigtiff
