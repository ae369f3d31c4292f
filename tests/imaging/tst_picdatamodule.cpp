// Thumbnail bytes: the JPEG/TIFF road with its caption, the PSD road with its canvas cap, the
// failures that give no thumbnail, the ThumbBag layout and restoring a thumbnail into a box.
#include "imaging/modulevalues.h"
#include "imaging/picdatamodule.h"
#include "imaging/thumbbag.h"
#include "records/md5.h"
#include "psdwriter.h"

#include <QCryptographicHash>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QBuffer>
#include <QtTest>

#include <limits>

namespace {

// The background of every written picture; thumbnails are checked against it, and caption ink is
// found as pixels much bluer than it.
const QRgb dark = qRgb(20, 30, 40);

// An 8-bit RGB PSD of w x h, PackBits, each pixel coloured by colourAt(x, y) (called per row span).
QByteArray solidPsd(int w, int h, QRgb (*colourAt)(int x, int y))
{
    // Three separate 8-bit planes of w * h bytes each, indexed in qsizetype; the PSD stores
    // channels one after another rather than interleaved.
    QByteArray r(qsizetype(w) * h, '\0'), g(r), b(r);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = colourAt(x, y);
            const qsizetype i = qsizetype(y) * w + x;
            r[i] = char(qRed(c));
            g[i] = char(qGreen(c));
            b[i] = char(qBlue(c));
        }
    PsdFile f;
    f.columns = quint32(w);
    f.rows = quint32(h);
    // Compression 1 is the PackBits case this builder writes; psdWhosePixelsFailIsBlank uses 2 for
    // a kind that is not read.
    f.compression = 1;
    QByteArray data;
    // All red rows come first, then all green, then all blue, each row packed on its own, matching
    // the per-row PackBits layout of the data section.
    for (const QByteArray *plane : {&r, &g, &b})
        for (int y = 0; y < h; ++y)
            data.append(packBits(plane->mid(qsizetype(y) * w, w)));
    f.data = data;
    return f.bytes();
}

// Compares red, green and blue only, ignoring alpha, each within tolerance; an empty picture
// passes trivially, so callers compare the size first.
bool allPixels(const QImage &img, QRgb c, int tolerance = 0)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAbs(qRed(p) - qRed(c)) > tolerance || qAbs(qGreen(p) - qGreen(c)) > tolerance
                || qAbs(qBlue(p) - qBlue(c)) > tolerance)
                return false;
        }
    return true;
}

} // namespace

class tst_PicDataModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void jpegThumbnailWithCaption();
    void smallJpegIsNotEnlarged();
    void tiffThumbnail();
    void psdThumbnails_data();
    void psdThumbnails();
    void psdWhosePixelsFailIsBlank_data();
    void psdWhosePixelsFailIsBlank();
    void noThumbnail_data();
    void noThumbnail();
    void oneReadForThumbnailAndDigest_data();
    void oneReadForThumbnailAndDigest();
    void thumbBagLayout();
    void thumbBagReadsByName();
    void thumbBagRefusesBrokenBytes_data();
    void thumbBagRefusesBrokenBytes();
    void thumbBytesToPic();
    void emptyBytesOnlyClear();
    void damagedRecordRestoresNothing_data();
    void damagedRecordRestoresNothing();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A single writer serves both roads: a name ending in ".tif" gives TIFF, anything else JPEG;
    // quality 95 keeps the solid colour within a few levels of dark. An empty string means the
    // write failed.
    QString writeJpeg(const QString &name, QSize size, QRgb colour)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        QImageWriter w(path(name), name.endsWith(".tif") ? "tiff" : "jpeg");
        w.setQuality(95);
        return w.write(img) ? path(name) : QString();
    }
    // Returns the path only if every byte was written, so a short write shows up as an empty path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path(name) : QString();
    }
    static QImage pictureOf(const QByteArray &bytes) { return ThumbBag(bytes).readPicture("Picture"); }

    // The directory lives as long as the test object, so files written by the _data functions are
    // still there when their rows run; the three surfaces are reused from test to test.
    QTemporaryDir m_dir;
    Surface m_show, m_thumb, m_buf;
};

void tst_PicDataModule::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_PicDataModule::init()
{
    // The statics are reset before each test because tests change them; at 15 twips per pixel the
    // 3000 x 3000 twips box is 200 x 200 pixels.
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 3000;
    PicDataModule::ThumbH = 3000;
    ModuleXieZi::ThumbCaption = QStringLiteral("红烧肉 Pork");
}

void tst_PicDataModule::jpegThumbnailWithCaption()
{
    // 4000 x 3000 fitted into 200 x 200 keeps 4:3, giving 200 x 150 pixels, stored as 3000 x 2250
    // twips.
    const QString file = writeJpeg("big.jpg", QSize(4000, 3000), dark);
    const QByteArray bytes = PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf);
    QVERIFY(!bytes.isEmpty());
    const ThumbBag bag(bytes);
    QCOMPARE(bag.readFloat("Width"), std::optional<float>(200.f * 15));
    QCOMPARE(bag.readFloat("Height"), std::optional<float>(150.f * 15));
    const QImage pic = bag.readPicture("Picture");
    QCOMPARE(pic.size(), QSize(200, 150));

    // The caption is light blue over the picture, starting near (10, 10), inside its rectangle.
    QRect inked;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            const QRgb p = pic.pixel(x, y);
            // A margin of 40 over dark's blue separates caption ink from JPEG noise on the solid
            // background.
            if (qBlue(p) > qBlue(dark) + 40)
                inked |= QRect(x, y, 1, 1);
        }
    QVERIFY(!inked.isEmpty());
    QVERIFY2(inked.left() >= 10 && inked.left() <= 13 && inked.top() >= 10 && inked.top() <= 16,
             qPrintable(QStringLiteral("caption at %1,%2").arg(inked.left()).arg(inked.top())));
    QVERIFY(inked.bottom() < 40);
    // (150, 120) lies far from the caption, so it must still be close to the background.
    const QRgb far = pic.pixel(150, 120);
    QVERIFY(qAbs(qBlue(far) - qBlue(dark)) < 8);
}

void tst_PicDataModule::smallJpegIsNotEnlarged()
{
    // init() puts the caption back before the next test.
    ModuleXieZi::ThumbCaption.clear();
    const QString file = writeJpeg("small.jpg", QSize(100, 80), dark);
    const QByteArray bytes = PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf);
    const QImage pic = pictureOf(bytes);
    // 100 x 80 already fits the box and the JPEG road does not enlarge it, unlike the PSD road in
    // psdThumbnails.
    QCOMPARE(pic.size(), QSize(100, 80));
    QVERIFY(allPixels(pic, dark, 4)); // no caption when it is empty
    QCOMPARE(m_thumb.pixelSize(), QSize(100, 80));
}

void tst_PicDataModule::tiffThumbnail()
{
    const QString file = writeJpeg("shot.tif", QSize(900, 600), dark);
    const QImage pic = pictureOf(PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf));
    // 900 x 600 fitted to a width of 200 gives a height of 600 * 200 / 900 = 133.3, kept as 133.
    QCOMPARE(pic.size(), QSize(200, 133));
}

void tst_PicDataModule::psdThumbnails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("thumb");
    QTest::addColumn<QRgb>("colour"); // every thumbnail pixel

    // Small pictures are enlarged and get no caption. Pictures larger than the 60000-twips canvas
    // keep only its top-left part: the coloured right or bottom third is cut away.
    QTest::newRow("100x80 is enlarged, no caption") << "small.psd" << QSize(100, 80) << QSize(200, 160) << dark;
    QTest::newRow("capitals take the psd road") << "SMALL.PSD" << QSize(100, 80) << QSize(200, 160) << dark;
    // The canvas is 60000 twips, 4000 pixels at 15 per pixel; pixels from 4000 on are painted
    // yellow, so any yellow in the thumbnail shows the cut did not happen. 4000 x 2000 then fits
    // as 200 x 100.
    QTest::newRow("6000x3000 keeps the top-left 4000x2000") << "wide.psd" << QSize(6000, 3000) << QSize(200, 100) << dark;
    QTest::newRow("3000x6000 keeps the top-left 2000x4000") << "tall.psd" << QSize(3000, 6000) << QSize(100, 200) << dark;
}

void tst_PicDataModule::psdThumbnails()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QSize, thumb);
    QFETCH(QRgb, colour);
    // The lambda has no captures, so it converts to the plain function pointer solidPsd takes.
    const QString file = writeFile(name, solidPsd(size.width(), size.height(), [](int x, int y) {
        return x >= 4000 || y >= 4000 ? qRgb(255, 255, 0) : dark;
    }));
    QVERIFY(!file.isEmpty());
    const QByteArray bytes = PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf);
    const ThumbBag bag(bytes);
    QCOMPARE(bag.readFloat("Width"), std::optional<float>(thumb.width() * 15.f));
    QCOMPARE(bag.readFloat("Height"), std::optional<float>(thumb.height() * 15.f));
    const QImage pic = bag.readPicture("Picture");
    QCOMPARE(pic.size(), thumb);
    QVERIFY(allPixels(pic, colour));
}

void tst_PicDataModule::psdWhosePixelsFailIsBlank_data()
{
    QTest::addColumn<QColor>("drawingBox");
    QTest::newRow("white drawing box") << QColor(Qt::white);
    QTest::newRow("black drawing box (the window's)") << QColor(Qt::black);
}

void tst_PicDataModule::psdWhosePixelsFailIsBlank()
{
    QFETCH(QColor, drawingBox);
    // The header reads (100 x 50) but compression 2 is not read: the load's result is not looked
    // at, so the thumbnail has the file's proportions and shows the cleared PSD canvas, which is
    // white whatever the drawing box's colour.
    PsdFile f;
    f.columns = 100;
    f.rows = 50;
    f.compression = 2;
    f.data = QByteArray(100, '\x55');
    const QString file = writeFile("zip.psd", f.bytes());
    // The drawing box's own background colour, which must not show through in the thumbnail.
    Surface show(drawingBox);
    const QImage pic = pictureOf(PicDataModule::MakeThumbBytes(file, show, m_thumb, m_buf));
    // 100 x 50 is enlarged to fill the 200-pixel width, giving 200 x 100.
    QCOMPARE(pic.size(), QSize(200, 100));
    QVERIFY(allPixels(pic, qRgb(255, 255, 255)));
}

void tst_PicDataModule::noThumbnail_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("missing file") << "" << QByteArray();
    QTest::newRow("garbage under a jpeg name") << "garbage.jpg" << QByteArray(5000, '\x42');
    QTest::newRow("empty tiff") << "empty.tif" << QByteArray();
    QTest::newRow("psd without a header") << "garbage.psd" << QByteArray("8BPS\0\1", 6);
    QTest::newRow("hidden file") << ".hidden.jpg" << QByteArray();
}

void tst_PicDataModule::noThumbnail()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    // Rows without a name use this path, which is never written.
    QString file = path("missing.jpg");
    // The hidden row is a valid JPEG, so only its leading dot can be what keeps it from giving a
    // thumbnail.
    if (name == ".hidden.jpg") {
        file = writeJpeg(name, QSize(50, 50), dark);
    } else if (!name.isEmpty()) {
        file = writeFile(name, contents);
    }
    QVERIFY(!file.isEmpty());
    // A size no road would produce, so any change to the show box can be seen afterwards.
    m_show.setPixelSize(QSize(7, 5));
    QCOMPARE(PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf), QByteArray());
    // A file that is not found leaves the work boxes as they were.
    if (name.isEmpty() || name.startsWith('.'))
        QCOMPARE(m_show.pixelSize(), QSize(7, 5));
}

// The import hands the decoder the file through its hashing reader: the thumbnail is the one the
// file's path gives, and the reader's digest is the file's, whichever road the file takes and
// whether or not it decodes.
void tst_PicDataModule::oneReadForThumbnailAndDigest_data()
{
    QTest::addColumn<QString>("file");
    // These files are written while the data is built and stay in m_dir until the rows run.
    QTest::newRow("jpeg decoded scaled") << writeJpeg("read-big.jpg", QSize(1900, 1300), dark);
    QTest::newRow("jpeg decoded whole") << writeJpeg("read-small.jpg", QSize(120, 90), dark);
    QTest::newRow("tiff") << writeJpeg("read.tif", QSize(900, 600), dark);
    QTest::newRow("psd") << writeFile("read.psd", solidPsd(300, 200, [](int, int) { return dark; }));
    QTest::newRow("garbage under a jpeg name") << writeFile("read-garbage.jpg", QByteArray(700000, '\x42'));
    QTest::newRow("empty jpeg") << writeFile("read-empty.jpg", QByteArray());
}

void tst_PicDataModule::oneReadForThumbnailAndDigest()
{
    QFETCH(QString, file);
    QVERIFY(!file.isEmpty());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray md5 = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
    Surface show, thumb, buf;
    // The thumbnail made from the path alone is the reference both later reads must match.
    const QByteArray byPath = PicDataModule::MakeThumbBytes(file, show, thumb, buf);
    WINMD5::DigestingReader reader;
    QVERIFY(reader.openFile(file));
    // Passing the reader as the device must give the same bytes, and the reader's digest must
    // still cover the whole file, even when decoding stops early or fails.
    QCOMPARE(PicDataModule::MakeThumbBytes(file, show, thumb, buf, &reader), byPath);
    QCOMPARE(reader.finish(), std::optional<QByteArray>(md5));
    // The same from the file read whole and decoded from memory.
    reader.setWholeFileLimit(4 << 20);
    QVERIFY(reader.openFile(file));
    QBuffer inMemory;
    QIODevice *device = reader.forDecoder(inMemory);
    QCOMPARE(device == &inMemory, f.size() > 0);
    QCOMPARE(PicDataModule::MakeThumbBytes(file, show, thumb, buf, device), byPath);
    QCOMPARE(reader.finish(), std::optional<QByteArray>(md5));
}

void tst_PicDataModule::thumbBagLayout()
{
    ThumbBag bag;
    bag.writeFloat("Width", 3000.f);
    bag.writeFloat("Height", 2250.5f);
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(bag.writePicture("Picture", img));
    const QByteArray b = bag.contents();
    // "TBAG", version 1, 3 values; then "Width": length 5, name, type 1, length 4, float.
    QCOMPARE(b.left(6), QByteArray("TBAG\x01\x03"));
    QCOMPARE(b.mid(6, 11), QByteArray("\x05" "Width" "\x01\x00\x00\x00\x04", 11));
    // The float starts at offset 17 (6 header bytes plus 11 for name, type and length) and is
    // stored big-endian.
    QCOMPARE(qFromBigEndian<float>(b.constData() + 17), 3000.f);
    QCOMPARE(b.mid(21, 7), QByteArray("\x06" "Height"));
    // 21 plus Height's name (1 + 6), type (1), length (4) and float (4) gives 37, where Picture's
    // name begins.
    const qsizetype pictureAt = 21 + 7 + 1 + 4 + 4;
    QCOMPARE(b.mid(pictureAt, 9), QByteArray("\x07" "Picture\x02"));
    // Past the 9 bytes of name and type come 4 bytes of length, then the picture itself, stored as
    // PNG.
    QCOMPARE(b.mid(pictureAt + 13, 4), QByteArray("\x89PNG"));
    // Reading the bytes back gives the red pixel exactly, so the PNG round trip is lossless.
    QCOMPARE(ThumbBag(b).readPicture("Picture").pixel(2, 1), qRgb(255, 0, 0));
}

void tst_PicDataModule::thumbBagReadsByName()
{
    ThumbBag bag;
    // Written in a different order from the reads, with an extra value in between: lookup is by
    // name, not by position.
    bag.writeFloat("Height", 20.f);
    bag.writeFloat("Other", 1.f);
    bag.writeFloat("Width", 10.f);
    const ThumbBag read(bag.contents());
    QVERIFY(read.isReadable());
    QCOMPARE(read.readFloat("Width"), std::optional<float>(10.f));
    QCOMPARE(read.readFloat("Height"), std::optional<float>(20.f));
    QCOMPARE(read.readFloat("Depth"), std::nullopt);
    QVERIFY(read.readPicture("Width").isNull()); // a float is no picture
}

void tst_PicDataModule::thumbBagRefusesBrokenBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    ThumbBag bag;
    bag.writeFloat("Width", 10.f);
    const QByteArray good = bag.contents();
    QTest::newRow("empty") << QByteArray();
    // Offset 13 is the length field of Width's value (6 header bytes, 1 length byte, 5 name bytes,
    // 1 type byte).
    QTest::newRow("cut inside a value") << good.left(good.size() - 1);
    QTest::newRow("length beyond the end") << QByteArray(good).replace(13, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    QTest::newRow("wrong magic") << QByteArray(good).replace(0, 1, "X");
    // Byte 4 is the version and byte 5 the count of values; announcing two where one follows must
    // be refused.
    QTest::newRow("unknown version") << QByteArray(good).replace(4, 1, "\x02");
    QTest::newRow("more values announced") << QByteArray(good).replace(5, 1, "\x02");
}

void tst_PicDataModule::thumbBagRefusesBrokenBytes()
{
    QFETCH(QByteArray, bytes);
    const ThumbBag bag(bytes);
    QVERIFY(!bag.isReadable());
    // A refused bag gives no value at all, not even for a name written correctly before the
    // damage.
    QCOMPARE(bag.readFloat("Width"), std::nullopt);
}

void tst_PicDataModule::thumbBytesToPic()
{
    const QString file = writeJpeg("restore.jpg", QSize(800, 600), dark);
    const QByteArray bytes = PicDataModule::MakeThumbBytes(file, m_show, m_thumb, m_buf);
    Surface out;
    // A sentinel size the restore is expected to replace.
    out.setPixelSize(QSize(7, 7));
    PicDataModule::ThumbBytesToPic(bytes, out);
    // The sizes come back in twips: 800 x 600 became a 200 x 150 thumbnail, 3000 x 2250 twips.
    QCOMPARE(out.Width(), 3000.f);
    QCOMPARE(out.Height(), 2250.f);
    QCOMPARE(out.Picture().size(), QSize(200, 150));
    QCOMPARE(out.Picture(), pictureOf(bytes)); // lossless
    // The restored picture equals the one left in the thumbnail surface when the bytes were made.
    QCOMPARE(out.Picture(), m_thumb.Picture());
}

void tst_PicDataModule::emptyBytesOnlyClear()
{
    Surface out(Qt::white);
    QImage old(5, 5, QImage::Format_RGB32);
    old.fill(Qt::green);
    out.setPixelSize(QSize(30, 20));
    out.setPicture(old);
    out.dc().fill(Qt::black);
    // With no bytes only the drawing is cleared, to the box's white background over the black
    // fill; the size and the stored picture stay.
    PicDataModule::ThumbBytesToPic(QByteArray(), out);
    QCOMPARE(out.pixelSize(), QSize(30, 20));
    QCOMPARE(out.Picture(), old);
    QCOMPARE(out.Image().pixel(3, 3), qRgb(255, 255, 255));
}

void tst_PicDataModule::damagedRecordRestoresNothing_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<float>("height");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("restored");
    // The largest width in twips that still maps to an accepted picture side at 15 twips per
    // pixel.
    const float side = float(ThumbBag::MaxPictureSide) * 15;
    QTest::newRow("sound") << 3000.f << 1500.f << QSize(200, 100) << true;
    QTest::newRow("largest side") << side << 15.f << QSize(ThumbBag::MaxPictureSide, 1) << true;
    QTest::newRow("1e9 twips wide") << 1e9f << 1500.f << QSize(200, 100) << false;
    QTest::newRow("1e9 twips high") << 3000.f << 1e9f << QSize(200, 100) << false;
    QTest::newRow("one pixel too wide") << side + 15 << 1500.f << QSize(200, 100) << false;
    QTest::newRow("negative") << -15.f << 1500.f << QSize(200, 100) << false;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 1500.f << QSize(200, 100) << false;
    QTest::newRow("infinite") << 3000.f << std::numeric_limits<float>::infinity() << QSize(200, 100) << false;
    QTest::newRow("picture too wide") << 3000.f << 1500.f << QSize(ThumbBag::MaxPictureSide + 1, 1) << false;
    QTest::newRow("picture too high") << 3000.f << 1500.f << QSize(1, ThumbBag::MaxPictureSide + 1) << false;
}

void tst_PicDataModule::damagedRecordRestoresNothing()
{
    QFETCH(float, width);
    QFETCH(float, height);
    QFETCH(QSize, picture);
    QFETCH(bool, restored);
    ThumbBag bag;
    bag.writeFloat("Width", width);
    bag.writeFloat("Height", height);
    QImage img(picture, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(bag.writePicture("Picture", img));
    // readPicture refuses by the picture's own size alone; bad widths or heights do not affect it.
    QCOMPARE(ThumbBag(bag.contents()).readPicture("Picture").isNull(), picture.width() > ThumbBag::MaxPictureSide
                                                                              || picture.height() > ThumbBag::MaxPictureSide);

    Surface out(Qt::white);
    QImage old(5, 5, QImage::Format_RGB32);
    old.fill(Qt::green);
    out.setPixelSize(QSize(30, 20));
    out.setPicture(old);
    // The return value reports whether anything was restored; false leaves the old picture in
    // place.
    QCOMPARE(PicDataModule::ThumbBytesToPic(bag.contents(), out), restored);
    if (restored) {
        QCOMPARE(out.Width(), width);
        QCOMPARE(out.Picture(), img);
    } else {
        QCOMPARE(out.Picture(), old); // a caller saving a thumbnail is told there is none
        // For the two rows whose sizes are sound but whose picture is too large, the box's pixel
        // size is not checked.
        if (!(width == 3000.f && height == 1500.f))
            QCOMPARE(out.pixelSize(), QSize(30, 20));
    }
}

QTEST_MAIN(tst_PicDataModule)
#include "tst_picdatamodule.moc"
