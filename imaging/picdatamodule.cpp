/*
 * Builds a picture file's thumbnail as ThumbBag bytes and restores such bytes onto a surface.
 * MakeThumbBytes sizes and clears the drawing box, then draws through one of two roads. The PSD
 * road uses psdSize and psdDecodeCost for the budget, psdCanvasTwips for the canvas and cPsd for
 * the pixels. Every other file goes through ShowPicModule::GdipDrawPicFile and gets the caption.
 * Either way the result is copied into imgThumb and its size and picture are written to the bag;
 * ThumbBytesToPic reads the same three keys back.
 */
#include "imaging/picdatamodule.h"

#include "imaging/cpsd.h"
#include "imaging/decodebudget.h"
#include "imaging/modulexiezi.h"
#include "imaging/showpicmodule.h"
#include "imaging/thumbbag.h"
#include "platform/textrules.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <exception>
#include <new>

namespace PicDataModule {

namespace {
qint64 roundTwips(double v) { return platform::roundHalfEven(v); }
} // namespace

QSize psdCanvasTwips(qint32 width, qint32 height)
{
    // At 15 twips a pixel, 6000 x 3000 pixels is 90000 x 45000 twips; the width is over the cap,
    // so the height becomes 60000 / 90000 x 45000 = 30000 and the width 60000. The second test
    // then acts only on a picture that is still too tall.
    qint64 w = roundTwips(double(TwipsPerPixel) * width);
    qint64 h = roundTwips(double(TwipsPerPixel) * height);
    if (w > PsdCanvasCapTwips) {
        h = roundTwips(double(PsdCanvasCapTwips) / double(w) * double(h));
        w = PsdCanvasCapTwips;
    }
    if (h > PsdCanvasCapTwips) {
        w = roundTwips(double(PsdCanvasCapTwips) / double(h) * double(w));
        h = PsdCanvasCapTwips;
    }
    return QSize(int(w), int(h));
}

QSize psdSize(const QString &path)
{
    QFile f(path);
    uchar head[22];
    if (!f.open(QIODevice::ReadOnly) || f.read(reinterpret_cast<char *>(head), 22) != 22)
        return {};
    // A PSD header holds the height at byte 14 and the width at byte 18, each as a big-endian
    // 32-bit integer.
    const qint32 rows = qFromBigEndian<qint32>(head + 14), columns = qFromBigEndian<qint32>(head + 18);
    if (rows <= 0 || columns <= 0)
        return {};
    return QSize(columns, rows);
}

qint64 psdDecodeCost(const QString &path)
{
    const QSize size = psdSize(path);
    if (size.isEmpty())
        return 0;
    const QSize twips = psdCanvasTwips(size.width(), size.height());
    const qint64 kept = qint64(Surface::toPixels(twips.width())) * Surface::toPixels(twips.height());
    const qint64 thumb = qint64(Surface::toPixels(ThumbW)) * Surface::toPixels(ThumbH);
    // The kept part of the picture and the canvas count as two 4-byte-per-pixel copies, the
    // thumbnail box as three, plus 2 MiB of work space: a 4000 x 4000 canvas alone counts
    // 128,000,000 bytes.
    return kept * 4 * 2 + thumb * 4 * 3 + 2 * 1024 * 1024;
}

bool LoadPsdToPic(Surface &dst, const QString &path, Surface &imgTmp, Surface &picTmp)
{
    // One rule for every picture: more pixels than DecodeBudget::MaxPixels is too large, though
    // this road reads no more than the canvas's part of it.
    if (const QSize size = psdSize(path); size.isValid() && !DecodeBudget::admitsWork(size))
        return false;
    const DecodeBudget::Hold hold = DecodeBudget::reserve(psdDecodeCost(path));
    if (!hold.granted())
        return false;
    cPsd psd;
    // Only the canvas's part of the picture is ever drawn: keep no more of it.
    psd.setKeepTopLeft([](qint32 width, qint32 height) {
        const QSize twips = psdCanvasTwips(width, height);
        return QSize(Surface::toPixels(twips.width()), Surface::toPixels(twips.height()));
    });
    psd.LoadPsdFile(path);
    Surface canvas(PsdCanvasColor);
    dst.Cls();
    canvas.Cls();
    const QSize twips = psdCanvasTwips(psd.Width(), psd.Height());
    canvas.setWidth(float(twips.width()));
    canvas.setHeight(float(twips.height()));
    psd.DrawToDC(canvas, 0, 0);
    // The canvas image is passed through imgTmp to picTmp, the box that PaintPicFitResize scales
    // from.
    imgTmp.setWidth(canvas.Width());
    imgTmp.setHeight(canvas.Height());
    imgTmp.setPicture(canvas.Image());
    picTmp.setWidth(canvas.Width());
    picTmp.setHeight(canvas.Height());
    picTmp.setPicture(imgTmp.Picture());
    const bool fitted = ShowPicModule::PaintPicFitResize(picTmp, dst);
    // Emptying both pictures releases the canvas copies now rather than at the next call.
    imgTmp.setPicture({});
    picTmp.setPicture({});
    psd.FreePsd();
    return fitted;
}

QByteArray MakeThumbBytes(const QString &path, Surface &picShow, Surface &imgThumb, Surface &picBuf,
                          QIODevice *contents)
{
    QByteArray result;
    try {
        if (!platform::foundAs(path))
            return result;
        picShow.setWidth(float(ThumbW));
        picShow.setHeight(float(ThumbH));
        picShow.Cls();
        // The road is chosen by the last four characters of the name, not by the content: "A.PSD"
        // takes the PSD road.
        if (path.right(4).toLower() == QLatin1String(".psd")) {
            if (!LoadPsdToPic(picShow, path, imgThumb, picBuf))
                return result;
            imgThumb.setWidth(picShow.Width());
            imgThumb.setHeight(picShow.Height());
            imgThumb.setPicture({});
            imgThumb.setPicture(picShow.Image());
        } else {
            const double tpp = TwipsPerPixel;
            // Written as !(tpp > 0) so that NaN, zero and negative values all stop the call before
            // the division.
            if (!(tpp > 0))
                return result;
            // The box in pixels for the decoder: at 15 twips a pixel, a 3000-twip box gives 200.
            const qint32 maxW = qint32(platform::roundHalfEven(double(picShow.Width()) / tpp));
            const qint32 maxH = qint32(platform::roundHalfEven(double(picShow.Height()) / tpp));
            ShowPicModule::GdipDrawPicFile(picShow, path, maxW, maxH, contents);
            imgThumb.setWidth(picShow.Width());
            imgThumb.setHeight(picShow.Height());
            imgThumb.setPicture({});
            picBuf.setWidth(picShow.Width());
            picBuf.setHeight(picShow.Height());
            picBuf.setPicture({});
            ModuleXieZi::DrawTextGdip(picShow, ModuleXieZi::ThumbCaption, QStringLiteral("黑体"), 16,
                                      QStringLiteral("&HA0C0C0FF"), 10, 250, 10, 250);
            // The caption is already on picShow, so the copy through picBuf into imgThumb carries
            // it.
            picBuf.setContent(picShow.Image());
            imgThumb.setPicture(picBuf.Image());
            picBuf.Refresh();
        }
        // A picture that did not decode is drawn 0 x 0: no usable thumbnail.
        if (imgThumb.pixelSize().isEmpty() || imgThumb.Picture().isNull())
            return result;
        ThumbBag bag;
        bag.writeFloat(QStringLiteral("Width"), imgThumb.Width());
        bag.writeFloat(QStringLiteral("Height"), imgThumb.Height());
        if (!bag.writePicture(QStringLiteral("Picture"), imgThumb.Picture()))
            return result;
        result = bag.contents();
        picShow.Refresh();
    } catch (const std::bad_alloc &) {
        DecodeBudget::noteRefusal(); // out of memory while building: no thumbnail
    } catch (const std::exception &) {
    }
    // Any other std::exception also ends with the empty result, but without a refusal being noted.
    return result;
}

bool ThumbBytesToPic(const QByteArray &bytes, Surface &pic)
{
    const ThumbBag bag(bytes);
    const std::optional<float> w = bag.readFloat(QStringLiteral("Width"));
    const std::optional<float> h = bag.readFloat(QStringLiteral("Height"));
    // A missing value passes and leaves that side as it was; a present value must be finite and
    // not negative, and must be at most MaxPictureSide pixels plus half a pixel for rounding, with
    // TwipsPerPixel positive.
    const auto fits = [](const std::optional<float> &twips) {
        const double tpp = TwipsPerPixel;
        return !twips || (std::isfinite(*twips) && *twips >= 0 && tpp > 0
                          && double(*twips) / tpp <= ThumbBag::MaxPictureSide + 0.5);
    };
    if (!fits(w) || !fits(h)) {
        pic.Cls();
        pic.Refresh();
        return false;
    }
    const QImage picture = bag.readPicture(QStringLiteral("Picture"));
    if (w)
        pic.setWidth(*w);
    if (h)
        pic.setHeight(*h);
    pic.Cls();
    if (!picture.isNull())
        pic.setPicture(picture);
    pic.Refresh();
    // A restore with a size missing or no picture still changes pic, but it reports false.
    return w && h && !picture.isNull();
}

} // namespace PicDataModule
