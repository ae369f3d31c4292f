// TIFF thumbnails read row by row: the reduction gives exactly the pixels of the whole picture
// shrunk by Qt, for every strip layout and compression we stream, and every other layout is left
// to the whole-picture road with the same result as before; a broken TIFF and one of too many
// pixels are decoded by neither road.
#include "../workspace/hostilepictures.h"

#include "imaging/decodebudget.h"
#include "imaging/modulevalues.h"
#include "imaging/showpicmodule.h"
#include "imaging/tiffthumb.h"

#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

namespace {

// A picture with smooth areas, sharp edges and per-pixel noise: the worst case for rounding.
QImage photoLike(QSize size, quint32 seed)
{
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // n lies in 0..63, and the channels below add it as n - 32 or subtract it, which moves
            // a sample by -32..+31 (or -31..+32) around its ramp.
            const int n = int(rng.bounded(64u));
            // Marks a repeating diagonal pattern of 7x5 cells, one cell in three; for example
            // x=14, y=5 gives 2+1=3, an edge. There blue is 255 - n, elsewhere n, so neighbouring
            // pixels jump.
            const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
            // Red ramps from 0 at the left to 255 at the right, and green from the top to the
            // bottom; qMax(1, ...) keeps a picture one pixel wide or high from dividing by zero.
            // With width 600, x=599 gives 599*255/599 = 255, plus the noise, clamped to 0..255.
            line[x] = qRgb(qBound(0, x * 255 / qMax(1, size.width() - 1) + n - 32, 255),
                           qBound(0, y * 255 / qMax(1, size.height() - 1) - n + 32, 255),
                           edge ? 255 - n : n);
        }
    }
    return img;
}

// The defaults are 8-bit RGB, LZW, strips of 16 rows, no predictor and top-left orientation; each
// test changes only the fields of its own columns.
struct TiffLayout
{
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t compression = COMPRESSION_LZW;
    // 1 is the TIFF value for no predictor; writeTiff writes the tag only when another value is
    // asked for, such as 2 for horizontal differencing.
    uint16_t predictor = 1;
    uint32_t rowsPerStrip = 16; // 0: the whole picture in one strip
    uint32_t tile = 0;          // > 0: tiles of tile x tile
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

// The layout named by the current row's photometric, samples, bits, tile and orientation columns.
TiffLayout layoutOfRow()
{
    // QFETCH needs every one of these columns in the current data function, so only tests whose
    // data declares all five may call this; compression, predictor and rowsPerStrip keep their
    // defaults.
    QFETCH(int, photometric);
    QFETCH(int, samples);
    QFETCH(int, bits);
    QFETCH(int, tile);
    QFETCH(int, orientation);
    TiffLayout l;
    l.photometric = uint16_t(photometric);
    l.samples = uint16_t(samples);
    l.bits = uint16_t(bits);
    l.tile = uint32_t(tile);
    l.orientation = uint16_t(orientation);
    return l;
}

// Writes img with libtiff in the given layout (gray from the green channel, an opaque fourth
// sample for RGB, CMYK as the complements of RGB without black, 16-bit samples as value x 257).
bool writeTiff(const QString &path, const QImage &img, const TiffLayout &l)
{
    TIFF *t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t)
        return false;
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, l.orientation);
    // The tag is left out when there is no predictor.
    if (l.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    // A fourth sample on RGB must be declared as an extra sample. It is marked as unassociated
    // alpha, and pixelRow writes 255 into it, so the picture stays opaque. CMYK's fourth sample is
    // black ink and needs no such tag.
    if (l.samples == 4 && l.photometric == PHOTOMETRIC_RGB) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // 1 for 8-bit samples, 2 for 16-bit ones; it sizes every sample in the row and tile buffers.
    const int bytes = l.bits / 8;
    auto pixelRow = [&](uint32_t y) {
        std::vector<uint8_t> row(std::size_t(w) * l.samples * bytes);
        const auto *src = reinterpret_cast<const QRgb *>(img.constScanLine(int(y)));
        for (uint32_t x = 0; x < w; ++x) {
            int v[4] = {qRed(src[x]), qGreen(src[x]), qBlue(src[x]), 255};
            // Red (255,0,0) becomes C 0, M 255, Y 255, K 0.
            if (l.photometric == PHOTOMETRIC_SEPARATED)
                v[0] = 255 - v[0], v[1] = 255 - v[1], v[2] = 255 - v[2], v[3] = 0;
            // A gray picture takes only sample 0, and that sample gets the green channel.
            if (l.samples == 1)
                v[0] = qGreen(src[x]);
            for (int s = 0; s < l.samples; ++s) {
                uint8_t *p = row.data() + (std::size_t(x) * l.samples + s) * bytes;
                if (bytes == 1)
                    p[0] = uint8_t(v[s]);
                else {
                    // 257 spreads 0..255 over the full 16-bit range: 255*257 = 65535 and 128*257 =
                    // 32896. memcpy keeps host byte order, which is the order libtiff takes from a
                    // caller's buffer.
                    const uint16_t v16 = uint16_t(v[s] * 257);
                    std::memcpy(p, &v16, 2);
                }
            }
        }
        return row;
    };
    bool ok = true;
    if (l.tile) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
        const std::size_t px = std::size_t(l.samples) * bytes;
        // The buffer always holds a full tile, even at the right and bottom edges, because
        // TIFFWriteTile writes whole tiles.
        std::vector<uint8_t> tile(std::size_t(l.tile) * l.tile * px);
        for (uint32_t ty = 0; ty < h; ty += l.tile) {
            for (uint32_t tx = 0; tx < w; tx += l.tile) {
                // Zeroed for each tile so that the part of an edge tile beyond the picture holds
                // zeros, not pixels left over from the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = ty; y < qMin(h, ty + l.tile); ++y) {
                    const auto row = pixelRow(y);
                    // Clips the copy at the right edge: with width 611 and tiles of 48, the tile
                    // at tx=576 takes n = 35 pixels.
                    const uint32_t n = qMin(w - tx, l.tile);
                    std::memcpy(tile.data() + std::size_t(y - ty) * l.tile * px, row.data() + tx * px, n * px);
                }
                // Once a write fails, && skips every later TIFFWriteTile, but the loops still run
                // to the end.
                ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        // A rowsPerStrip of 0 puts every row into a single strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip ? l.rowsPerStrip : h);
        // Writing stops at the first failed scanline; TIFFWriteScanline returns -1 on error.
        for (uint32_t y = 0; y < h && ok; ++y) {
            auto row = pixelRow(y);
            ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
        }
    }
    // The file is closed even after a failed write, and the result reports only the writes.
    TIFFClose(t);
    return ok;
}

// What the thumbnail road gave before it read TIFF row by row: the whole picture decoded by Qt's
// image plugins, shrunk by QImageReader.
QImage wholePictureShrunk(const QString &path, QSize fitted)
{
    QImageReader reader(path);
    // The plugin is chosen from the bytes, not from the .tif suffix.
    reader.setDecideFormatFromContent(true);
    // The orientation tag is not applied, so the pixels stay in the order they are stored in the
    // file.
    reader.setAutoTransform(false);
    // The reader itself shrinks to the fitted size during the read.
    reader.setScaledSize(fitted);
    // RGB32 so that a comparison with QImage == cannot fail on a difference of format alone.
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each data row writes its TIFF into m_dir, which QTemporaryDir deletes together with the test
// object.
class tst_TiffThumb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Called once, before any test draws through GdipDrawPicFile.
        ShowPicModule::InitGdip();
    }
    // Qt Test calls init before every test function, so each test starts with TwipsPerPixel at 15
    // whatever an earlier one left.
    void init() { PicDataModule::TwipsPerPixel = 15; }

    void reductionEqualsQtScaling_data();
    void reductionEqualsQtScaling();
    void streamedLayouts_data();
    void streamedLayouts();
    void widerLayoutsStreamed_data();
    void widerLayoutsStreamed();
    void otherLayoutsDecodeWhole_data();
    void otherLayoutsDecodeWhole();
    void brokenFilesAreNotDecoded_data();
    void brokenFilesAreNotDecoded();
    void tooManyPixelsAreNotDecoded_data();
    void tooManyPixelsAreNotDecoded();

private:
    QTemporaryDir m_dir;
};

// The reduction alone, over many size pairs, against QImage::scaled on the same pixels.
void tst_TiffThumb::reductionEqualsQtScaling_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::newRow("6000x4000 to 200x133, scaled down") << QSize(600, 400) << QSize(200, 133);
    QTest::newRow("halving") << QSize(400, 300) << QSize(200, 150);
    QTest::newRow("one pixel less") << QSize(201, 150) << QSize(200, 149);
    QTest::newRow("odd ratio") << QSize(997, 331) << QSize(211, 70);
    QTest::newRow("tall") << QSize(300, 1000) << QSize(60, 200);
    QTest::newRow("to one pixel") << QSize(50, 40) << QSize(1, 1);
    QTest::newRow("to a strip") << QSize(300, 17) << QSize(200, 11);
    QTest::newRow("large thumbnail") << QSize(1600, 1200) << QSize(1500, 1125);
    // A fixed seed gives the same 30 random rows on every run.
    QRandomGenerator rng(7);
    for (int i = 0; i < 30; ++i) {
        // bounded's upper end is exclusive, so a source side is 2..899 and a target side
        // 1..side-1: each target is strictly smaller on both axes, for example a width of 2 always
        // goes to 1.
        const QSize s(int(rng.bounded(2, 900)), int(rng.bounded(2, 900)));
        const QSize t(int(rng.bounded(1, s.width())), int(rng.bounded(1, s.height())));
        QTest::addRow("random %d: %dx%d to %dx%d", i, s.width(), s.height(), t.width(), t.height()) << s << t;
    }
}

void tst_TiffThumb::reductionEqualsQtScaling()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    // The seed depends on the source size, so 600x400 uses 600*31+400 = 19000.
    const QImage img = photoLike(source, quint32(source.width() * 31 + source.height()));
    // Each size pair is checked first in colour, then in gray.
    for (int samples : {3, 1}) {
        QImage src = img;
        if (samples == 1) {
            // Every channel is set to green so that Qt's scaling of this RGB picture gives the
            // gray the one-sample reducer must give.
            for (int y = 0; y < src.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(src.scanLine(y));
                for (int x = 0; x < src.width(); ++x)
                    line[x] = qRgb(qGreen(line[x]), qGreen(line[x]), qGreen(line[x]));
            }
        }
        TiffThumb::AreaReducer reducer(source, target, samples);
        // Three interleaved bytes R, G, B per pixel, or a single green byte per pixel for gray.
        std::vector<quint8> row(std::size_t(source.width()) * samples);
        for (int y = 0; y < source.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                if (samples == 3) {
                    row[std::size_t(x) * 3] = quint8(qRed(line[x]));
                    row[std::size_t(x) * 3 + 1] = quint8(qGreen(line[x]));
                    row[std::size_t(x) * 3 + 2] = quint8(qBlue(line[x]));
                } else {
                    row[std::size_t(x)] = quint8(qGreen(line[x]));
                }
            }
            // Rows go in from top to bottom, each with its index, and the reducer gets the whole
            // source before result() is read.
            reducer.addRow(y, row.data());
        }
        // Smooth scaling to exactly the target size, aspect ratio ignored; QCOMPARE then demands
        // every pixel equal, with no tolerance.
        const QImage expected = src.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(reducer.result(), expected);
    }
}

void tst_TiffThumb::streamedLayouts_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("predictor");
    QTest::addColumn<int>("rowsPerStrip");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QSize>("size");
    QTest::newRow("RGB LZW, strips of 16") << COMPRESSION_LZW << 1 << 16 << 3 << QSize(900, 600);
    // Predictor 2 with strips of 7 rows, which do not divide 733, so the last strip is short.
    QTest::newRow("RGB LZW with predictor, strips of 7") << COMPRESSION_LZW << 2 << 7 << 3 << QSize(611, 733);
    // A rowsPerStrip of 0 makes writeTiff put the whole picture into one strip.
    QTest::newRow("RGB uncompressed, one strip") << COMPRESSION_NONE << 1 << 0 << 3 << QSize(900, 600);
    QTest::newRow("RGB deflate") << COMPRESSION_ADOBE_DEFLATE << 2 << 32 << 3 << QSize(450, 300);
    QTest::newRow("RGB PackBits") << COMPRESSION_PACKBITS << 1 << 5 << 3 << QSize(420, 420);
    QTest::newRow("gray LZW") << COMPRESSION_LZW << 1 << 16 << 1 << QSize(800, 500);
}

// Through the drawing road: the streamed thumbnail is the picture the whole road gave before.
void tst_TiffThumb::streamedLayouts()
{
    QFETCH(int, compression);
    QFETCH(int, predictor);
    QFETCH(int, rowsPerStrip);
    QFETCH(int, samples);
    QFETCH(QSize, size);
    TiffLayout l;
    l.compression = uint16_t(compression);
    l.predictor = uint16_t(predictor);
    l.rowsPerStrip = uint32_t(rowsPerStrip);
    l.samples = uint16_t(samples);
    // One sample is written as min-is-black gray, three as RGB.
    l.photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    // Named after the data tag, so each row writes its own file.
    const QString path = m_dir.filePath(QStringLiteral("%1.tif").arg(QTest::currentDataTag()));
    QVERIFY(writeTiff(path, photoLike(size, 99), l));

    // The result of fitSize is dereferenced without a check; the thumbnail is fitted into a
    // 200x200 box.
    const QSize fitted = *ShowPicModule::fitSize(size.width(), size.height(), 200, 200);
    const TiffThumb::Reduced streamed = TiffThumb::readReduced(path, fitted);
    QCOMPARE(streamed.outcome, TiffThumb::Reduced::Done);
    // The streamed picture must equal, pixel for pixel, what Qt gives for the whole picture
    // shrunk.
    QCOMPARE(streamed.picture, wholePictureShrunk(path, fitted));

    Surface pic;
    const PicFileInfo info = ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    // The drawing reports the picture's own size, not the thumbnail's.
    QCOMPARE(QSize(info.Width, info.Height), size);
    QCOMPARE(pic.pixelSize(), fitted);
    // The surface must hold the same pixels that readReduced gave.
    QCOMPARE(pic.Image(), streamed.picture);
}

void tst_TiffThumb::widerLayoutsStreamed_data()
{
    QTest::addColumn<int>("photometric");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    // 2 for the 16-bit rows, 0 for every other row.
    QTest::addColumn<int>("tolerance"); // largest difference of a sample from the whole road's
    const int rgb = PHOTOMETRIC_RGB, gray = PHOTOMETRIC_MINISBLACK, cmyk = PHOTOMETRIC_SEPARATED;
    const int topLeft = ORIENTATION_TOPLEFT;
    QTest::newRow("tiled RGB") << rgb << 3 << 8 << 64 << topLeft << QSize(500, 300) << 0;
    // 48 divides neither side (611 = 12*48 + 35, 397 = 8*48 + 13), so the last column and row of
    // tiles run past both edges.
    QTest::newRow("tiled RGB, tiles past both edges") << rgb << 3 << 8 << 48 << topLeft << QSize(611, 397) << 0;
    QTest::newRow("tiled gray") << gray << 1 << 8 << 32 << topLeft << QSize(420, 300) << 0;
    // A tile of 0 means strips, of the default 16 rows.
    QTest::newRow("16-bit RGB strips") << rgb << 3 << 16 << 0 << topLeft << QSize(500, 300) << 2;
    QTest::newRow("16-bit RGB tiles") << rgb << 3 << 16 << 64 << topLeft << QSize(333, 500) << 2;
    QTest::newRow("16-bit gray") << gray << 1 << 16 << 0 << topLeft << QSize(500, 300) << 2;
    // writeTiff writes the green channel just as for min-is-black gray; only the photometric tag
    // says how it is read.
    QTest::newRow("min-is-white") << PHOTOMETRIC_MINISWHITE << 1 << 8 << 0 << topLeft << QSize(500, 300) << 0;
    QTest::newRow("CMYK strips") << cmyk << 4 << 8 << 0 << topLeft << QSize(500, 300) << 0;
    QTest::newRow("CMYK tiles") << cmyk << 4 << 8 << 32 << topLeft << QSize(300, 450) << 0;
    QTest::newRow("bottom-left orientation") << rgb << 3 << 8 << 0 << ORIENTATION_BOTLEFT << QSize(500, 300) << 0;
    QTest::newRow("right-top orientation") << rgb << 3 << 8 << 0 << ORIENTATION_RIGHTTOP << QSize(500, 300) << 0;
}

// Tiles, 16-bit samples, CMYK, min-is-white and every orientation are streamed too, and draw what
// the whole road drew (within the rounding of a 16-bit scaling).
void tst_TiffThumb::widerLayoutsStreamed()
{
    QFETCH(QSize, size);
    QFETCH(int, tolerance);
    TiffLayout l = layoutOfRow();
    // Every row of this test uses deflate.
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    const QString path = m_dir.filePath(QStringLiteral("%1.tif").arg(QTest::currentDataTag()));
    QVERIFY(writeTiff(path, photoLike(size, 11), l));
    const QSize fitted = *ShowPicModule::fitSize(size.width(), size.height(), 200, 200);
    const TiffThumb::Reduced reduced = TiffThumb::readReduced(path, fitted);
    QCOMPARE(reduced.outcome, TiffThumb::Reduced::Done);
    const QImage *streamed = &reduced.picture;
    // Each of these layouts must also have a cost before it is read.
    QVERIFY(TiffThumb::reducedCost(path, fitted).has_value());
    const QImage whole = wholePictureShrunk(path, fitted);
    QCOMPARE(streamed->size(), whole.size());
    // worst is the largest difference in any one of R, G and B over all pixels; alpha is not
    // compared.
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb a = streamed->pixel(x, y), b = whole.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("a sample differs by %1").arg(worst)));

    Surface pic;
    const PicFileInfo info = ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    QCOMPARE(QSize(info.Width, info.Height), size);
    // The drawn picture must equal the streamed one exactly, even where the streamed one is within
    // tolerance of the whole road.
    QCOMPARE(pic.Image(), *streamed);
}

void tst_TiffThumb::otherLayoutsDecodeWhole_data()
{
    QTest::addColumn<int>("photometric");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    // Four samples with the fourth declared as alpha.
    QTest::newRow("RGB with alpha") << PHOTOMETRIC_RGB << 4 << 8 << 0 << ORIENTATION_TOPLEFT << QSize(500, 300);
    // 180x120 already fits the 200x200 box.
    QTest::newRow("fits the box: not shrunk") << PHOTOMETRIC_RGB << 3 << 8 << 0 << ORIENTATION_TOPLEFT << QSize(180, 120);
    // Only the width exceeds 200; the height of 3 is not shrunk.
    QTest::newRow("shrunk along one axis only") << PHOTOMETRIC_RGB << 3 << 8 << 0 << ORIENTATION_TOPLEFT << QSize(201, 3);
}

// Not streamed: the drawing road decodes the whole picture as it always did.
void tst_TiffThumb::otherLayoutsDecodeWhole()
{
    QFETCH(QSize, size);
    TiffLayout l = layoutOfRow();
    const QString path = m_dir.filePath(QStringLiteral("%1.tif").arg(QTest::currentDataTag()));
    QVERIFY(writeTiff(path, photoLike(size, 5), l));
    const auto fitted = ShowPicModule::fitSize(size.width(), size.height(), 200, 200);
    QCOMPARE(TiffThumb::readReduced(path, *fitted).outcome, TiffThumb::Reduced::NotStreamed);

    Surface pic;
    ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    // A picture that fits is drawn at its own size, any other at the fitted size: 180x120 stays
    // 180x120, while 201x3 takes the fitted size.
    const QSize drawn = size.width() <= 200 && size.height() <= 200 ? size : *fitted;
    QCOMPARE(pic.pixelSize(), drawn);
    QCOMPARE(pic.Image(), wholePictureShrunk(path, drawn));
}

void tst_TiffThumb::brokenFilesAreNotDecoded_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a real TIFF whose strips are overwritten
    QTest::newRow("strips overwritten") << QByteArray();
    // A tile of 256 or strips (0), and 3 or 4 samples, as in tooManyPixelsAreNotDecoded.
    QTest::newRow("tiles past the end of the file") << hostile::tiffSharedData(QSize(2048, 2048), 256, 3, 20);
    QTest::newRow("strips past the end of the file") << hostile::tiffSharedData(QSize(2048, 2048), 0, 3, 1000);
    QTest::newRow("tiles with alpha past the end") << hostile::tiffSharedData(QSize(2048, 2048), 256, 4, 20);
}

// A TIFF whose data does not decode, or whose strips or tiles are not in the file, is broken: it
// draws nothing and is not decoded whole instead, where the budget (4 MB here) would refuse it as
// too large.
void tst_TiffThumb::brokenFilesAreNotDecoded()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(QStringLiteral("broken.tif"));
    // With no content, a real 1500x1000 LZW TIFF with strips of 10 rows is written, and the bytes
    // from offset 2000 to the middle of the file are set to 0xFF, so the strip data no longer
    // decodes.
    if (content.isEmpty()) {
        TiffLayout l;
        l.rowsPerStrip = 10;
        QVERIFY(writeTiff(path, photoLike(QSize(1500, 1000), 3), l));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        for (qsizetype i = 2000; i < bytes.size() / 2; ++i)
            bytes[i] = char(0xFF);
        f.seek(0);
        f.write(bytes);
        f.close();
        // The strip offsets still point inside the file, so the data counts as present but broken,
        // which is why dataMissing must be false.
        QCOMPARE(TiffThumb::readReduced(path, QSize(200, 133)).outcome, TiffThumb::Reduced::Broken);
        QVERIFY(!TiffThumb::dataMissing(path));
    } else {
        QVERIFY(hostile::write(path, content));
        // These files name strips or tiles that lie past the end, which dataMissing must see.
        QVERIFY(TiffThumb::dataMissing(path));
    }
    // 4 << 20 is 4,194,304 for both limits. The refusal count is taken before drawing, so only
    // refusals of this draw are measured.
    DecodeBudget::setLimits({4 << 20, 4 << 20});
    const quint64 refusals = DecodeBudget::refusalsOnThisThread();
    Surface pic;
    ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    // Cleared before the QCOMPAREs, because a failing QCOMPARE returns at once and would leave the
    // limits set for later tests.
    DecodeBudget::setLimits({});
    QCOMPARE(pic.pixelSize(), QSize(0, 0));
    // No refusal may be counted: the broken file must be stopped before it ever reaches the
    // budget.
    QCOMPARE(DecodeBudget::refusalsOnThisThread(), refusals);
}

void tst_TiffThumb::tooManyPixelsAreNotDecoded_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("samples");
    // 200000 x 200000 is 40,000,000,000 pixels.
    QTest::newRow("tiles, streamed") << QSize(200000, 200000) << 256 << 3;
    QTest::newRow("strips, streamed") << QSize(100000, 20000) << 0 << 3;
    QTest::newRow("tiles with alpha, decoded whole") << QSize(40000, 40000) << 512 << 4;
}

// A TIFF of more pixels than any studio picture, every tile or strip pointing at the same few
// bytes (a few MB on disk), is refused as too large before any of it is decoded: the streamed
// road would work through every pixel, minutes of a core.
void tst_TiffThumb::tooManyPixelsAreNotDecoded()
{
    QFETCH(QSize, size);
    QFETCH(int, tile);
    QFETCH(int, samples);
    const QString path = m_dir.filePath(QStringLiteral("huge.tif"));
    const QByteArray content = hostile::tiffSharedData(size, uint32_t(tile), samples);
    // The whole file must stay under 16 << 20 = 16,777,216 bytes, since every tile or strip shares
    // the same data.
    QVERIFY(content.size() < 16 << 20);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
    // Unlike the broken files, every tile or strip here lies within the file.
    QVERIFY(!TiffThumb::dataMissing(path));
    // Qt's reader reports the full size from the header alone.
    QCOMPARE(QImageReader(path).size(), size);
    const quint64 refusals = DecodeBudget::refusalsOnThisThread();
    Surface pic;
    ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    QCOMPARE(pic.pixelSize(), QSize(0, 0));
    // Exactly one refusal, and nothing is drawn.
    QCOMPARE(DecodeBudget::refusalsOnThisThread(), refusals + 1);
}

// QTEST_MAIN makes an application object that suits the linked Qt modules, which the drawing tests
// need.
QTEST_MAIN(tst_TiffThumb)
#include "tst_tiffthumb.moc"
