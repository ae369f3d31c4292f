#pragma once
// Thumbnails of picture files, kept as ThumbBag bytes (thumbbag.h), and their restoring.
//
// The work boxes are surfaces the caller owns and passes in: picShow (the drawing box), imgThumb
// (the holder of the finished picture and its size), picBuf (the copy buffer, and the intermediate
// box of the PSD road), and the box a thumbnail is restored into. They keep the last thumbnail
// until the next call sizes and clears them. The PSD canvas is made inside LoadPsdToPic and
// released there: it can be 4000 x 4000 pixels and is of no use afterwards.
//
// The box and caption come from the module values PicDataModule::ThumbW, ThumbH, TwipsPerPixel
// and ModuleXieZi::ThumbCaption (modulevalues.h). One thread builds one thumbnail at a time.
#include "imaging/modulevalues.h"
#include "imaging/surface.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace PicDataModule {

// The largest PSD canvas side in twips (4000 pixels at 15 twips a pixel).
constexpr qint64 PsdCanvasCapTwips = 60000;
// The PSD canvas's back colour, whatever the drawing box's: a PSD whose header reads but whose
// pixels do not decode gives the cleared canvas, white, at the file's proportions.
inline const QColor PsdCanvasColor = Qt::white;

// The thumbnail of the picture file at path as ThumbBag bytes: "Width" and "Height" in twips and
// the picture. Empty when the file is not found (missing, hidden, a folder), and on any failure.
// - JPEG, TIFF and other formats: decoded and shrunk to fit ThumbW x ThumbH (never enlarged), the
//   caption drawn at (10, 10) in a 250 x 250 pixel rectangle in "黑体" 16 px, light blue ARGB
//   A0C0C0FF. A file that exists but does not decode gives the empty result.
// - A name ending in ".psd" (any case) takes the PSD road (LoadPsdToPic), without a caption.
// A picture refused by the decode budget (decodebudget.h: its memory or its pixels), or one whose
// building runs out of memory, gives the empty result and counts as a refusal on the calling
// thread; a format this program does not read gives it too (see GdipDrawPicFile).
// contents: the file at path opened by the caller, for the decoders (see GdipDrawPicFile).
QByteArray MakeThumbBytes(const QString &path, Surface &picShow, Surface &imgThumb, Surface &picBuf,
                          QIODevice *contents = nullptr);

// The PSD canvas in twips for a picture of width x height pixels: the size in twips, capped at
// PsdCanvasCapTwips a side keeping the proportions, width first (each step rounded half to even).
QSize psdCanvasTwips(qint32 width, qint32 height);

// The picture size a PSD file's header gives (columns x rows); invalid when it cannot be read or
// a side is not positive.
QSize psdSize(const QString &path);

// What the PSD road holds for the file at path at its peak (the kept part of the picture and the
// canvas, both capped at PsdCanvasCapTwips a side, and the thumbnail); 0 when no size can be read.
qint64 psdDecodeCost(const QString &path);

// The PSD road: reads the composite (cPsd; a failed load goes on with the size it read) onto a
// canvas of the picture's size in twips capped at PsdCanvasCapTwips a side (keeping the
// proportions, width first), so a larger picture keeps only its top-left part of the canvas size;
// then scales the canvas to fit dst's current size, enlarging or shrinking, and dst takes the
// fitted size. imgTmp and picTmp take the canvas size; their pictures are emptied again at the end
// so that the canvas is released. False when the picture has no size (nothing to fit), and when
// the decode budget refuses it (decodebudget.h: more pixels than DecodeBudget::MaxPixels, or
// psdDecodeCost, reserved while it runs, above the cap).
bool LoadPsdToPic(Surface &dst, const QString &path, Surface &imgTmp, Surface &picTmp);

// Restores ThumbBag bytes into pic: its size from "Width" and "Height", its content cleared and its
// Picture the thumbnail. A value that is missing or unreadable leaves that part as it was, so empty
// bytes only clear the content. A damaged record, one whose "Width" or "Height" is not a size of
// 0 to ThumbBag::MaxPictureSide pixels at the current TwipsPerPixel (not a number, negative,
// 1e9 twips), restores nothing at all (pic keeps its size and picture, its content is cleared);
// a picture larger than that side reads as unreadable (ThumbBag::readPicture). Either costs no
// memory. True when a thumbnail was restored (a size and a picture), so a caller can tell that
// there is nothing to save.
bool ThumbBytesToPic(const QByteArray &bytes, Surface &pic);

} // namespace PicDataModule
