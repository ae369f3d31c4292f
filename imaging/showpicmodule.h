#pragma once
// Drawing picture files and pictures fitted into surfaces.
//
// The fit rule (fitSize): a source w x h fitted into a box W x H keeping its proportions. A source
// strictly wider than high is limited by the width when (h / w) x W <= H, else by the height; any
// other source (squares too) is limited by the height when (w / h) x H <= W, else by the width.
// Quotients are taken first, then multiplied, in double precision; only the stored side is
// rounded (half to even). 0 x 0 has no proportions and gives no result.
#include "imaging/surface.h"

#include <QIODevice>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

struct PicFileInfo
{
    qint32 Height = 0; // decoded picture height in pixels, before fitting
    qint32 Width = 0;  // decoded picture width in pixels, before fitting
    QString Path;      // the path as passed
    QString Name;      // after the last "/" or "\" (the whole path without one)
    QString Ext;       // after the last "." (the whole path without one)
    qint32 SizeKB = 0; // file length / 1024, half to even; 0 for a missing file
};

namespace ShowPicModule {

std::optional<QSize> fitSize(qint64 w, qint64 h, qint64 boxW, qint64 boxH);
// Where PaintPicFitCenter paints a source sw x sh in a box dw x dh (all twips): the fitted size,
// offset by round((dw - fitted) / 2) on each axis.
std::optional<QRect> fitCenterRect(qint64 sw, qint64 sh, qint64 dw, qint64 dh);

// Decodes the picture file (JPEG, TIFF or any format the installed image plugins read), shrinks it
// to fit maxW x maxH pixels (never enlarging), resizes pic to the drawn size and draws the picture
// at (0, 0). The size comes from the file's header and a JPEG is decoded at the reduced scale; a
// file that does not decode reads as 0 x 0, leaves pic 0 x 0 and draws nothing; a picture whose
// fitted size has a side of 0 (a long thin strip) gives pic that size and draws nothing.
// What the decode will hold is reserved in the decode budget before it starts (decodebudget.h),
// which may wait for other threads' decodes; a picture whose decode would hold more than the hard
// cap, or work through more than DecodeBudget::MaxPixels pixels, is not decoded (it reads as
// 0 x 0, and counts as a refusal on the calling thread); nor is a JPEG whose scans times pixels
// pass DecodeBudget::MaxScanWork (counted as a scan refusal). Nor is a file whose decode cannot be
// costed before it starts (decodecost.h; it reads as 0 x 0): a format this program does not read
// counts on DecodeCost::notReadOnThisThread, a header that does not parse counts nowhere. A TIFF
// whose strips or tiles are missing, or whose data does not decode, is not decoded whole either.
// A picture Qt's reader refuses for its own allocation limit, or that runs out of memory, counts
// as a refusal too.
// contents, when given and open, is the file at path already opened by the caller (a reader that
// hashes it as it goes): the picture decoders read it, from its start, instead of the file.
PicFileInfo GdipDrawPicFile(Surface &pic, const QString &path, qint32 maxW, qint32 maxH,
                            QIODevice *contents = nullptr);

// Fits src's twips size (each side rounded) into dst's, enlarging or shrinking, resizes dst to the
// fitted size and paints src's Picture into it from its top-left corner. False (nothing changed)
// when src has a side of 0.
bool PaintPicFitResize(const Surface &src, Surface &dst);
// The same fit, painted centred in dst, which keeps its size and is not cleared first.
bool PaintPicFitCenter(const Surface &src, Surface &dst);

// Start and stop of the decoding service around GdipDrawPicFile. Qt needs no start: InitGdip only
// makes sure the decoder limits are set (see decoderAllocationLimitMB), puts a message handler
// before the one in place that counts the warnings of Qt's readers about refused sizes and
// failed allocations as refusals (the handler in place still gets every message), and keeps the
// fatal message "加载GDI+失败！" for a start that cannot fail here; EndGdip does nothing.
void InitGdip();
void EndGdip();

// The decoder allocation limit set by InitGdip, for one picture: the decode budget's hard cap (Qt
// refuses anything above 128 MB by default).
int decoderAllocationLimitMB();

} // namespace ShowPicModule
