#include "imaging/showpicmodule.h"

#include "imaging/decodebudget.h"
#include "imaging/decodecost.h"
#include "imaging/modulevalues.h"
#include "imaging/tiffthumb.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/textrules.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <limits>

namespace ShowPicModule {

namespace {

int roundedSide(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(platform::roundHalfEven(v));
}

qint64 roundedTwips(float twips)
{
    return platform::roundHalfEven(double(twips));
}

QString afterLast(const QString &path, const QString &separators)
{
    qsizetype at = -1;
    for (QChar c : separators)
        at = qMax(at, path.lastIndexOf(c));
    return at < 0 ? path : path.mid(at + 1);
}

// A picture file decoded for drawing: what came of it, its own size, the size it is drawn at, and
// the picture at that size (null when the drawn size has a side of 0).
struct Decoded
{
    enum Outcome {
        Undecodable, // the file does not decode (broken, or no picture format at all)
        Broken,      // the same, found by our own TIFF reading: no second attempt
        TooLarge,    // not decoded: more memory than the hard cap, or more work (pixels, scans:
                     // DecodeBudget's per-thread counts tell which)
        NotRead,     // not decoded: a format this program does not read
        Drawn,
    };
    Outcome outcome = Undecodable;
    QSize size {0, 0};
    QSize fitted {0, 0};
    QImage picture;
};

Decoded nothingDrawn(Decoded::Outcome why)
{
    Decoded d;
    d.outcome = why;
    return d;
}

// The first bytes of the file at path (none when it cannot be read).
QByteArray headOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
}

// The reader's format for a file starting with head, for the formats Qt's readers recognise by
// exactly these bytes (JPEG, PNG, TIFF); empty for any other, which Qt then finds by content.
QByteArray formatOfHead(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return "tiff";
    return {};
}

// Decodes the file with its header size; scaled to fitted when fitted is smaller. What the decode
// holds is reserved in the decode budget first (the reservation ends with the call).
Decoded decodeFitted(const QString &path, qint32 maxW, qint32 maxH, QIODevice *contents)
{
    QImageReader reader;
    const bool fromContents = contents && contents->isOpen() && contents->seek(0);
    if (fromContents)
        reader.setDevice(contents);
    else
        reader.setFileName(path);
    // The studio's own formats are named from their first bytes, so that Qt does not look for the
    // format itself: it does that under one lock for the whole program, reading the file (and,
    // through the hashing reader, hashing its first piece) while every other worker waits.
    const QByteArray named = formatOfHead(fromContents ? contents->peek(8) : headOf(path));
    if (!named.isEmpty()) {
        reader.setFormat(named);
        reader.setAutoDetectImageFormat(false);
    } else {
        reader.setDecideFormatFromContent(true);
    }
    reader.setAutoTransform(false);
    QSize size = reader.size();
    QSize fitted = size;
    if (size.isValid() && (size.width() > maxW || size.height() > maxH)) {
        if (auto f = fitSize(size.width(), size.height(), maxW, maxH))
            fitted = *f;
        if (!fitted.isEmpty())
            reader.setScaledSize(fitted);
    }
    const Decoded tooLarge = nothingDrawn(Decoded::TooLarge);
    const QByteArray format = reader.format();
    const quint64 refusals = DecodeBudget::refusalsOnThisThread();
    const qint64 cost = DecodeCost::estimate(path, format, size, reader.imageFormat(), fitted);
    if (cost == DecodeCost::NotRead) {
        DecodeCost::noteNotRead();
        return nothingDrawn(Decoded::NotRead);
    }
    // The work a decode may cost: a picture of more pixels than any studio picture, or a JPEG of
    // more scans than any writer makes, is not decoded, whichever road below would take it.
    if (const auto work = DecodeCost::work(path, format, size); work && !DecodeBudget::admitsWork(work->size, work->scans))
        return tooLarge;
    const bool tiff = format == "tiff";
    if (tiff && TiffThumb::dataMissing(path))
        return nothingDrawn(Decoded::Broken); // strips or tiles missing, whichever road would decode it
    DecodeBudget::Hold hold;
    // A TIFF shrunk along both axes is folded strip by strip or tile by tile into the thumbnail
    // (the pixels of the whole picture shrunk below, without the full-size bitmap).
    if (tiff && size.isValid() && fitted.width() < size.width() && fitted.height() < size.height()) {
        if (const auto reducedCost = TiffThumb::reducedCost(path, fitted)) {
            if (!hold.resize(*reducedCost))
                return tooLarge;
            TiffThumb::Reduced reduced = TiffThumb::readReduced(path, fitted);
            if (reduced.outcome == TiffThumb::Reduced::Done)
                return Decoded {Decoded::Drawn, size, fitted, std::move(reduced.picture)};
            if (reduced.outcome == TiffThumb::Reduced::Broken)
                return nothingDrawn(Decoded::Broken);
        }
    }
    // A file whose decode cannot be costed before it starts (a header that does not parse) is not
    // decoded.
    if (cost < 0)
        return {};
    if (!hold.resize(cost))
        return tooLarge;
    QImage image = reader.read();
    if (image.isNull()) // refused by the decoder's own limit, or out of memory: too large
        return DecodeBudget::refusalsOnThisThread() != refusals ? tooLarge : Decoded {};
    if (!size.isValid()) { // a format without a header size: fit what was decoded
        size = image.size();
        fitted = size;
        if (size.width() > maxW || size.height() > maxH) {
            auto f = fitSize(size.width(), size.height(), maxW, maxH);
            fitted = f ? *f : QSize(0, 0);
        }
    }
    Decoded d {Decoded::Drawn, size, fitted, {}};
    if (!fitted.isEmpty())
        d.picture = scaledPicture(image, fitted);
    return d;
}

} // namespace

std::optional<QSize> fitSize(qint64 w, qint64 h, qint64 boxW, qint64 boxH)
{
    const double W = double(boxW), H = double(boxH);
    if (w > h) {
        const double byWidth = double(h) / double(w) * W;
        if (byWidth <= H)
            return QSize(roundedSide(W), roundedSide(byWidth));
        if (h == 0)
            return std::nullopt;
        return QSize(roundedSide(double(w) / double(h) * H), roundedSide(H));
    }
    if (h == 0)
        return std::nullopt; // 0 / 0
    const double byHeight = double(w) / double(h) * H;
    if (byHeight <= W)
        return QSize(roundedSide(byHeight), roundedSide(H));
    if (w == 0)
        return std::nullopt;
    return QSize(roundedSide(W), roundedSide(double(h) / double(w) * W));
}

std::optional<QRect> fitCenterRect(qint64 sw, qint64 sh, qint64 dw, qint64 dh)
{
    if (sw == 0 || sh == 0)
        return std::nullopt;
    const auto fitted = fitSize(sw, sh, dw, dh);
    if (!fitted)
        return std::nullopt;
    const qint64 x = platform::roundHalfEven(double(dw - fitted->width()) / 2.0);
    const qint64 y = platform::roundHalfEven(double(dh - fitted->height()) / 2.0);
    return QRect(int(x), int(y), fitted->width(), fitted->height());
}

int decoderAllocationLimitMB()
{
    const qint64 cap = DecodeBudget::limits().cap / (1024 * 1024);
    return int(qBound(qint64(128), cap, qint64(1) << 20));
}

namespace {

QtMessageHandler s_previousHandler = nullptr;

// Qt's image readers say only in a warning that a picture was refused for its size or that its
// memory could not be had: such a warning counts as a refusal on the thread that decodes.
void noteDecoderRefusals(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("exceeds the current allocation limit"))
        || message.contains(QLatin1String("out of memory")))
        DecodeBudget::noteRefusal();
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

} // namespace

void InitGdip()
{
    static const bool started = [] {
        s_previousHandler = qInstallMessageHandler(noteDecoderRefusals);
        QImageReader::setAllocationLimit(decoderAllocationLimitMB());
        return true;
    }();
    if (!started) {
        platform::prompter().inform(QStringLiteral("加载GDI+失败！"), QStringLiteral("加载错误"),
                                    platform::Prompter::Icon::Critical);
        platform::endProgram();
    }
}

void EndGdip() {}

PicFileInfo GdipDrawPicFile(Surface &pic, const QString &path, qint32 maxW, qint32 maxH, QIODevice *contents)
{
    InitGdip();
    PicFileInfo info;
    info.Path = path;
    info.Name = afterLast(path, QStringLiteral("/\\"));
    info.Ext = afterLast(path, QStringLiteral("."));
    const QFileInfo fi(path);
    if (fi.isFile())
        info.SizeKB = qint32(qMin<long long>(platform::roundHalfEven(double(fi.size()) / 1024.0),
                                             std::numeric_limits<qint32>::max()));

    Decoded decoded = decodeFitted(path, maxW, maxH, contents);
    if (decoded.outcome == Decoded::Undecodable) // a second attempt, as the decoding service may fail once
        decoded = decodeFitted(path, maxW, maxH, contents);
    info.Width = decoded.size.width();
    info.Height = decoded.size.height();

    const QImage &picture = decoded.picture;
    const QSize drawn = decoded.outcome == Decoded::Drawn ? decoded.fitted : QSize(0, 0);
    pic.setWidth(float(PicDataModule::TwipsPerPixel * float(drawn.width())));
    pic.setHeight(float(PicDataModule::TwipsPerPixel * float(drawn.height())));
    if (!picture.isNull() && pic.pixelSize() == drawn && picture.format() == QImage::Format_RGB32) {
        pic.setContent(picture); // the picture becomes the content: no pixels are filled or copied
    } else if (!picture.isNull() && !pic.dc().isNull()) {
        QPainter painter;
        if (!painter.begin(&pic.dc())) {
            platform::prompter().inform(QStringLiteral("出现错误！"), QStringLiteral("错误"),
                                        platform::Prompter::Icon::Critical);
            EndGdip();
            platform::endProgram();
            return info;
        }
        painter.drawImage(0, 0, picture);
    }
    EndGdip();
    return info;
}

bool PaintPicFitResize(const Surface &src, Surface &dst)
{
    const qint64 sw = roundedTwips(src.Width()), sh = roundedTwips(src.Height());
    const qint64 dw = roundedTwips(dst.Width()), dh = roundedTwips(dst.Height());
    if (sw == 0 || sh == 0)
        return false;
    const auto fitted = fitSize(sw, sh, dw, dh);
    if (!fitted)
        return false;
    dst.setWidth(float(fitted->width()));
    dst.setHeight(float(fitted->height()));
    dst.PaintPicture(src.Picture(), 0, 0, float(fitted->width()), float(fitted->height()), 0, 0,
                     src.Width(), src.Height());
    return true;
}

bool PaintPicFitCenter(const Surface &src, Surface &dst)
{
    const auto r = fitCenterRect(roundedTwips(src.Width()), roundedTwips(src.Height()),
                                 roundedTwips(dst.Width()), roundedTwips(dst.Height()));
    if (!r)
        return false;
    dst.PaintPicture(src.Picture(), float(r->x()), float(r->y()), float(r->width()),
                     float(r->height()), 0, 0, src.Width(), src.Height());
    return true;
}

} // namespace ShowPicModule
