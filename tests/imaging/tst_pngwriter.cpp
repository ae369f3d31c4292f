// The thumbnails' PNG writer: what it writes decodes, in Qt's reader and in ImageMagick, to the
// pixels and resolution of the picture (and of what Qt's own writer made of it), and the pictures
// it does not keep whole are left to Qt's writer.
#include "imaging/pngwriter.h"
#include "imaging/thumbbag.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A picture with gradients, grain and runs of one colour (so every kind of deflate match occurs).
QImage photo(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng {quint32(seed)};
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            if ((x / 7 + y / 5) % 3 == 0) {
                img.setPixel(x, y, qRgb(200, 30, 90));
                continue;
            }
            const int n = int(rng.bounded(21)) - 10;
            img.setPixel(x, y, qRgb(qBound(0, x * 255 / qMax(1, size.width()) + n, 255),
                                    qBound(0, y * 255 / qMax(1, size.height()) + n, 255), int(rng.bounded(256))));
        }
    return img;
}

QImage decoded(const QByteArray &png)
{
    QBuffer b;
    b.setData(png);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b, "png");
    return reader.read();
}

QByteArray qtPng(const QImage &img)
{
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "png");
    w.setQuality(80);
    return w.write(img) ? data : QByteArray();
}

} // namespace

class tst_PngWriter : public QObject
{
    Q_OBJECT
private slots:
    void samePixels_data();
    void samePixels();
    void othersLeftToQt_data();
    void othersLeftToQt();
    void thumbBagKeepsAlpha();
};

void tst_PngWriter::samePixels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("dotsPerMeter");
    QTest::newRow("1 x 1") << QSize(1, 1) << 3780;
    QTest::newRow("odd sides") << QSize(97, 61) << 3780;
    QTest::newRow("a small picture's thumbnail") << QSize(200, 133) << 3780;
    QTest::newRow("one wide row") << QSize(1500, 1) << 5906;
    QTest::newRow("one tall column") << QSize(1, 300) << 2835;
    QTest::newRow("no resolution") << QSize(40, 30) << 0;
}

void tst_PngWriter::samePixels()
{
    QFETCH(QSize, size);
    QFETCH(int, dotsPerMeter);
    QImage img = photo(size, size.width() * 31 + size.height());
    img.setDotsPerMeterX(dotsPerMeter);
    img.setDotsPerMeterY(dotsPerMeter);
    const std::optional<QByteArray> png = PngWriter::encodeRgb32(img);
    QVERIFY(png);
    QCOMPARE(png->left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));

    const QImage back = decoded(*png);
    QCOMPARE(back.format(), QImage::Format_RGB32);
    QCOMPARE(back, img);
    const QImage byQt = decoded(qtPng(img));
    QCOMPARE(back, byQt);
    QCOMPARE(back.dotsPerMeterX(), byQt.dotsPerMeterX());
    QCOMPARE(back.dotsPerMeterY(), byQt.dotsPerMeterY());

    // Another decoder: ImageMagick, which checks every chunk's CRC and the deflate stream.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick convert is not installed");
    QTemporaryDir dir;
    QFile f(dir.filePath("t.png"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(*png) == png->size());
    f.close();
    QProcess p;
    p.start(convert, {QStringLiteral("-regard-warnings"), f.fileName(), QStringLiteral("-depth"), QStringLiteral("8"),
                      QStringLiteral("rgb:-")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray rgb = p.readAllStandardOutput();
    QCOMPARE(rgb.size(), qsizetype(size.width()) * size.height() * 3);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const qsizetype at = (qsizetype(y) * size.width() + x) * 3;
            QCOMPARE(qRgb(uchar(rgb[at]), uchar(rgb[at + 1]), uchar(rgb[at + 2])), img.pixel(x, y));
        }
}

void tst_PngWriter::othersLeftToQt_data()
{
    QTest::addColumn<QImage>("picture");
    const QImage plain = photo(QSize(8, 6), 1);
    QTest::newRow("null") << QImage();
    QTest::newRow("alpha channel") << plain.convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("24-bit format") << plain.convertToFormat(QImage::Format_RGB888);
    QImage withSpace = plain;
    withSpace.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("colour space") << withSpace;
    QImage withText = plain;
    withText.setText(QStringLiteral("Comment"), QStringLiteral("菜"));
    QTest::newRow("text") << withText;
    QImage withOffset = plain;
    withOffset.setOffset(QPoint(3, 4));
    QTest::newRow("offset") << withOffset;
}

void tst_PngWriter::othersLeftToQt()
{
    QFETCH(QImage, picture);
    QVERIFY(!PngWriter::encodeRgb32(picture));
}

// A picture the fast writer leaves alone still goes into the ThumbBag, through Qt's writer; and
// the bytes a record keeps take no more room than they hold (a record keeps them for the run).
void tst_PngWriter::thumbBagKeepsAlpha()
{
    QImage img(5, 4, QImage::Format_ARGB32);
    img.fill(qRgba(10, 200, 30, 77));
    ThumbBag bag;
    bag.writeFloat(QStringLiteral("Width"), 75.f);
    QVERIFY(bag.writePicture(QStringLiteral("Picture"), img));
    QVERIFY(bag.writePicture(QStringLiteral("Opaque"), photo(QSize(50, 40), 9)));
    const QByteArray bytes = bag.contents();
    QCOMPARE(bytes.capacity(), bytes.size());
    const QImage back = ThumbBag(bytes).readPicture(QStringLiteral("Picture"));
    QCOMPARE(back.pixel(4, 3), qRgba(10, 200, 30, 77));
    QCOMPARE(ThumbBag(bytes).readPicture(QStringLiteral("Opaque")), photo(QSize(50, 40), 9));
}

QTEST_GUILESS_MAIN(tst_PngWriter)
#include "tst_pngwriter.moc"
