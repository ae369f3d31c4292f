#pragma once
// Thumbnails of TIFF files without a full-size picture in memory.
//
// Decoding a 24 MP TIFF whole costs a 96 MB bitmap per file (most of its time is the kernel filling
// that fresh memory) before it is shrunk to a thumbnail, and a 100 MP 16-bit one 800 MB. readReduced
// reads the file row by row (strips) or band by band (tiles) with libtiff and folds each row into
// the thumbnail as it arrives.
//
// The result is pixel for pixel what the whole-picture road gives: QImage::scaled(fitted,
// Qt::IgnoreAspectRatio, Qt::SmoothTransformation) of the decoded picture, Qt's area-averaging
// reduction in its 14-bit fixed point:
//  - along each axis, a source of S pixels reduced to D: pixel d starts at source pixel p = v >> 16
//    with v = d x inc, inc = (S << 16) / D; C = ((D << 14) + S - 1) / S; its first source pixel
//    weighs a = ((0x10000 - (v & 0xFFFF)) x C) >> 16, the following ones C each while more than C
//    of the 1 << 14 remains, and the last one what remains;
//  - a row is summed across (weights above, 8-bit samples), each sum shifted right by 4, then the
//    rows are summed down with their weights and the total shifted right by 24.
// Streamed: strips (read row by row) and tiles (one row of tiles across the picture at a time), one
// image plane, 8 or 16 bits a sample, RGB with 3 samples, grayscale with 1 (min-is-black or
// min-is-white) and CMYK with 4, in any orientation (rows are reduced in the order they are stored,
// as the whole-picture road draws them), shrunk along both axes. 16-bit samples are brought to 8
// bits as Qt converts them and CMYK is rendered as libtiff renders it for Qt, row by row before
// the reduction; for those the thumbnail may differ from the whole road's by the rounding of the
// 16-bit scaling (a unit or two). 8-bit RGB and gray strips give exactly the whole road's pixels.
// Anything else (alpha, separate planes, YCbCr, 1-bit, floating point), and a read that fails for
// want of memory, is not streamed and the caller decodes the file whole as before; any other
// decoding error means the file is broken (it is not decoded whole either). A streamed picture holds the
// largest compressed strip or tile, a row (or a band of tiles) and the thumbnail being summed,
// whatever the size of the picture.
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace TiffThumb {

struct Reduced
{
    enum Outcome {
        NotStreamed, // not a layout streamed here, fitted does not shrink it, or a read for want of memory
        Broken,      // the file's data does not decode
        Done,
    };
    Outcome outcome = NotStreamed;
    QImage picture; // Done: the picture reduced to fitted, opaque RGB32
};
// The picture of the TIFF file at path reduced to fitted, when the file has one of the layouts
// above, fitted is smaller than the picture along both axes and the whole file decodes. Memory is
// bounded whatever the file announces: libtiff may not allocate more than 64 MB at once.
Reduced readReduced(const QString &path, const QSize &fitted);
// Whether the first picture of the TIFF file at path lacks some of its strips or tiles: one of no
// bytes, or whose bytes lie past the end of the file (a file cut short). Such a file is broken
// whatever road would decode it. False when the file does not open as a TIFF.
bool dataMissing(const QString &path);
// What readReduced holds at its peak for the file at path (the largest compressed strip or tile
// libtiff reads whole, a decoded row or band of tiles, the sums of the thumbnail); none when the file has no layout it
// streams (the caller then decodes the file whole).
std::optional<qint64> reducedCost(const QString &path, const QSize &fitted);

// The reduction on its own, for a caller that feeds rows: source rows of width x 8-bit samples
// (samples 3 = RGB, 1 = gray) are passed in order from row 0, the finished picture taken at the end.
class AreaReducer
{
public:
    AreaReducer(QSize source, QSize target, int samples);
    // Adds source row `row` (rows come in order, each exactly once).
    void addRow(int row, const quint8 *samples);
    // The reduced picture once every row was added.
    QImage result() const { return m_out; }
    // Whether a row contributes at all (a row between two thumbnail rows may not): its samples need
    // not be decoded into the sums when it does not.
    bool rowNeeded(int row) const;

private:
    struct Span
    {
        int first = 0;      // first source pixel
        int count = 0;      // source pixels summed
        quint32 firstW = 0; // weight of the first
        quint32 midW = 0;   // weight of the ones between
        quint32 lastW = 0;  // weight of the last (when count > 1)
        quint32 weight(int k) const { return k == 0 ? firstW : k == count - 1 ? lastW : midW; }
    };
    static std::vector<Span> spans(int source, int target);

    QSize m_source;
    QSize m_target;
    int m_samples;
    std::vector<Span> m_xs;
    std::vector<Span> m_ys;
    std::vector<quint32> m_row;              // the current row summed across, 3 sums a pixel
    std::vector<std::vector<quint32>> m_acc; // rows of the thumbnail being summed down
    int m_nextY = 0;                         // first thumbnail row not finished
    QImage m_out;
};

} // namespace TiffThumb
