#pragma once
// What decoding a picture file into a thumbnail holds in memory at its peak, estimated from the
// file's header before anything is decoded (decodebudget.h reserves it). The estimates follow
// the decoders this program drives (Qt's image readers and our TIFF and PSD readers) and err on
// the large side:
//  - JPEG: the picture at the scale libjpeg decodes it (M/8, the smallest that still covers the
//    thumbnail) and, for a progressive or multi-scan file, every DCT coefficient of the picture
//    (2 bytes each, at every scale: libjpeg holds them all before the first row comes out);
//  - PNG: 8-bit RGB, RGBA and grey-with-alpha files that are not interlaced are reduced row by
//    row by Qt; every other PNG is decoded whole and converted once for the reduction;
//  - any other format (WebP, BMP, GIF, a TIFF that is not read strip by strip, ...): the whole
//    picture in the format the reader gives, a 64-bit copy for the reduction and work space.
// A size of -1 means the header does not tell (decodebudget.h takes the whole budget for it).
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace DecodeCost {

// What a JPEG's header says about its decode.
struct JpegFrame
{
    QSize size;
    int components = 0;
    int hMax = 1, vMax = 1;
    int h[4] {1, 1, 1, 1};
    int v[4] {1, 1, 1, 1};
    bool progressive = false;
    bool multiScan = false; // the first scan holds fewer components than the frame
};
// Reads the markers up to the first scan; none when the file is no JPEG or is cut short.
std::optional<JpegFrame> readJpegFrame(const QString &path);

// Bytes a JPEG decode holds when reduced to fitted (fitted = the picture's size: no reduction),
// following Qt's choice of libjpeg's scale.
qint64 jpegCost(const JpegFrame &frame, const QSize &fitted);

// What a PNG's header says: size, bit depth, colour type, interlace; none when it is no PNG.
struct PngHeader
{
    QSize size;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
};
std::optional<PngHeader> readPngHeader(const QString &path);
qint64 pngCost(const PngHeader &png, QImage::Format decoded, const QSize &fitted);

// A whole-picture decode of size in the format decoded, reduced afterwards.
qint64 wholeCost(const QSize &size, QImage::Format decoded);

// The estimate for the file at path, which Qt reads as format (by content) with the header size
// size and decoded format decoded, drawn at fitted: -1 when the size is unknown. TIFF files that
// are read strip by strip are estimated by TiffThumb::reducedCost, not here.
qint64 estimate(const QString &path, const QByteArray &format, const QSize &size, QImage::Format decoded,
                const QSize &fitted);

} // namespace DecodeCost
