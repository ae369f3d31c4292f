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
//  - a container is costed by the picture it holds, not by the size its directory announces: an
//    ICO by its first icon's PNG or bitmap header (Qt decodes that one, whole, whatever size the
//    directory gives), a GIF by the larger of its screen and its first frame;
//  - a TIFF that is not streamed (tiffthumb.h) by its real copies: the picture as Qt's reader
//    gives it and the copy QImage::scaled converts it to when it cannot scale that format;
//  - any other format whose header tells the size it decodes (WebP, BMP, TGA, the PNM family, XBM,
//    XPM, WBMP): the whole picture in the format the reader gives, a 64-bit copy for the
//    reduction and work space.
// A file whose cost cannot be read before decoding is not decoded at all: NotRead for a format
// not listed above, which this program does not read by design (ICNS and MNG hold pictures of any
// size behind their headers), Unknown for a header that does not parse.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace DecodeCost {

constexpr qint64 Unknown = -1; // the header does not parse: the file is broken
constexpr qint64 NotRead = -2; // a format this program does not read

// Files passed over as NotRead on the calling thread since it started: a caller compares the count
// before and after a thumbnail to learn that its format is not supported.
quint64 notReadOnThisThread();
void noteNotRead();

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
    int scans = 1;          // progressive or multi-scan: the scans in the file (libjpeg goes over
                            // the picture's coefficients once for each); else 1
};
// Reads the markers up to the first scan (and, for a progressive or multi-scan file, counts the
// scans to the end of the file); none when the file is no JPEG or is cut short before its first scan.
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
// The same counting only the real copies: the picture, and the copy QImage::scaled converts it to
// when it does not scale that format directly.
qint64 realCopiesCost(const QSize &size, QImage::Format decoded);

// The size of the picture Qt's ICO reader decodes for the file (its first icon, by the icon's own
// PNG or bitmap header, or the directory's size when larger); none when the file is no ICO or CUR.
std::optional<QSize> icoPictureSize(const QString &path);
// The size of the picture Qt's GIF reader allocates: the larger of the screen and the first frame
// on each side; none when the file is no GIF or ends before its first frame.
std::optional<QSize> gifPictureSize(const QString &path);

// The work of a decode: the picture the decoder works through, and how many times.
struct Work
{
    QSize size;
    int scans = 1; // a progressive or multi-scan JPEG's scans, else 1
};
// The work of decoding the file at path, which Qt reads as format (as estimate takes it) with the
// header size size: a container's real picture (ICO, GIF), a JPEG's scans, else size once; none
// when it cannot be read ahead.
std::optional<Work> work(const QString &path, const QByteArray &format, const QSize &size);

// The estimate for the file at path, which Qt reads as format (by content; an empty name, as some
// plugins give, is found again from the file's first bytes) with the header size
// size and decoded format decoded, drawn at fitted: NotRead or Unknown when the size the decoder
// will allocate cannot be read ahead (see above). TIFF files that are streamed are estimated by
// TiffThumb::reducedCost, not here.
qint64 estimate(const QString &path, const QByteArray &format, const QSize &size, QImage::Format decoded,
                const QSize &fitted);

} // namespace DecodeCost
