// Fitting pictures into boxes: the fit rule's figures, the two paint operations, and drawing
// picture files (scaled JPEG decoding, no enlarging, undecodable files, the file facts).
#include "imaging/modulevalues.h"
#include "imaging/showpicmodule.h"

#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

class tst_ShowPicModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // TwipsPerPixel is a shared static that some tests set to 1; resetting it before each test
    // keeps the twip sizes written as pixels * 15 valid.
    void init() { PicDataModule::TwipsPerPixel = 15; }

    void fitRule_data();
    void fitRule();
    void fitCenter_data();
    void fitCenter();
    void paintPicFitResizeEnlarges();
    void paintPicFitCenterPaints();
    void paintOfEmptySourceFails();
    void drawPicFile_data();
    void drawPicFile();
    void drawPicFileKeepsThePicture();
    void fileFacts_data();
    void fileFacts();
    void largeTiffDecodes();

private:
    // A compression below 0 leaves the writer's default; an empty path means the write failed,
    // which callers check.
    QString writePicture(const QString &name, const QImage &img, const char *format, int compression = -1)
    {
        const QString path = m_dir.filePath(name);
        QImageWriter w(path, format);
        if (compression >= 0)
            w.setCompression(compression);
        return w.write(img) ? path : QString();
    }
    QTemporaryDir m_dir;
};

void tst_ShowPicModule::fitRule_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("fitted");

    // 4000 x 3000 into 200 x 200: the width gives the scale 200 / 4000, so the height is 3000 *
    // 0.05 = 150.
    QTest::newRow("landscape, width limits") << QSize(4000, 3000) << QSize(200, 200) << QSize(200, 150);
    QTest::newRow("portrait, height limits") << QSize(3000, 4000) << QSize(200, 200) << QSize(150, 200);
    // A square picture fitted by the w <= h rule takes the box height 100, so the result is 100 x
    // 100 even though the box is 200 wide.
    QTest::newRow("square takes the w <= h branch") << QSize(1000, 1000) << QSize(200, 100) << QSize(100, 100);
    // 150 x 200 into 100 x 300: the width limits, and 200 * 100 / 150 = 133.33 becomes 133.
    QTest::newRow("portrait, width limits, 133.33") << QSize(150, 200) << QSize(100, 300) << QSize(100, 133);
    // 5 x 8 into 100 x 100: the height limits, and 5 * 100 / 8 = 62.5 rounds to the even 62.
    QTest::newRow("62.5 rounds to even") << QSize(5, 8) << QSize(100, 100) << QSize(62, 100);
    QTest::newRow("landscape, height limits") << QSize(400, 100) << QSize(1000, 100) << QSize(400, 100);
    QTest::newRow("landscape into a tall box") << QSize(200, 100) << QSize(50, 500) << QSize(50, 25);
    QTest::newRow("equality counts as fitting") << QSize(300, 200) << QSize(150, 100) << QSize(150, 100);
    QTest::newRow("smaller source is enlarged") << QSize(100, 80) << QSize(200, 200) << QSize(200, 160);
    // 5 x 0 is landscape, so the width takes the box's 100 and the height stays 0; only a 0 x 0
    // source gives no result at all.
    QTest::newRow("zero height") << QSize(5, 0) << QSize(100, 100) << QSize(100, 0);
}

void tst_ShowPicModule::fitRule()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(QSize, fitted);
    const auto got = ShowPicModule::fitSize(source.width(), source.height(), box.width(), box.height());
    QVERIFY(got.has_value());
    QCOMPARE(*got, fitted);
    QVERIFY(!ShowPicModule::fitSize(0, 0, 100, 100).has_value());
}

void tst_ShowPicModule::fitCenter_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("painted");
    // 200 x 100 fits 1000 x 500, centred with a top of (1000 - 500) / 2 = 250.
    QTest::newRow("200x100 into 1000x1000") << QSize(200, 100) << QSize(1000, 1000) << QRect(0, 250, 1000, 500);
    // 3 x 1 into 5 x 5: the height 5 / 3 = 1.67 becomes 2, and the top (5 - 2) / 2 = 1.5 becomes
    // 2.
    QTest::newRow("3x1 into 5x5, 1.5 rounds to 2") << QSize(3, 1) << QSize(5, 5) << QRect(0, 2, 5, 2);
    // 100 x 200 fits 150 x 300, centred with a left of (300 - 150) / 2 = 75.
    QTest::newRow("portrait centred across") << QSize(100, 200) << QSize(300, 300) << QRect(75, 0, 150, 300);
}

void tst_ShowPicModule::fitCenter()
{
    QFETCH(QSize, source);
    QFETCH(QSize, box);
    QFETCH(QRect, painted);
    const auto r = ShowPicModule::fitCenterRect(source.width(), source.height(), box.width(), box.height());
    QVERIFY(r.has_value());
    QCOMPARE(*r, painted);
}

void tst_ShowPicModule::paintPicFitResizeEnlarges()
{
    Surface src, dst;
    QImage pic(100, 80, QImage::Format_RGB32);
    pic.fill(Qt::red);
    // Sizes are in twips at 15 per pixel, so the source is 100 x 80 pixels and the box 200 x 200.
    src.setWidth(100 * 15);
    src.setHeight(80 * 15);
    src.setPicture(pic);
    dst.setWidth(200 * 15);
    dst.setHeight(200 * 15);
    QVERIFY(ShowPicModule::PaintPicFitResize(src, dst));
    // The destination becomes the fitted size, not the box: 100 x 80 scaled by 2 is 200 x 160, so
    // a smaller picture grows.
    QCOMPARE(dst.pixelSize(), QSize(200, 160));
    const QImage c = dst.Image();
    QCOMPARE(c.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(c.pixel(199, 159), qRgb(255, 0, 0));
}

void tst_ShowPicModule::paintPicFitCenterPaints()
{
    // At one twip per pixel, pixel sizes and twips are the same numbers.
    PicDataModule::TwipsPerPixel = 1;
    Surface src, dst(Qt::white);
    QImage pic(200, 100, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    src.setPixelSize(pic.size());
    src.setPicture(pic);
    dst.setPixelSize(QSize(1000, 1000));
    dst.Cls();
    QVERIFY(ShowPicModule::PaintPicFitCenter(src, dst));
    QCOMPARE(dst.pixelSize(), QSize(1000, 1000));
    const QImage c = dst.Image();
    // The blue band covers rows 250 to 749 at full width; rows 249 and 750 keep the white that Cls
    // painted, and the destination keeps its 1000 x 1000 size.
    QCOMPARE(c.pixel(500, 249), qRgb(255, 255, 255));
    QCOMPARE(c.pixel(500, 250), qRgb(0, 0, 255));
    QCOMPARE(c.pixel(0, 749), qRgb(0, 0, 255));
    QCOMPARE(c.pixel(999, 750), qRgb(255, 255, 255));
}

void tst_ShowPicModule::paintOfEmptySourceFails()
{
    Surface src, dst;
    dst.setPixelSize(QSize(10, 10));
    // A source with no picture makes both paints fail and leaves the destination's size untouched.
    QVERIFY(!ShowPicModule::PaintPicFitResize(src, dst));
    QVERIFY(!ShowPicModule::PaintPicFitCenter(src, dst));
    QCOMPARE(dst.pixelSize(), QSize(10, 10));
}

void tst_ShowPicModule::drawPicFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("drawn");

    QTest::newRow("4000x3000 jpeg into 200x200") << "a.jpg" << QSize(4000, 3000) << QByteArray("jpeg") << QSize(200, 150);
    QTest::newRow("3000x4000 jpeg into 200x200") << "b.jpg" << QSize(3000, 4000) << QByteArray("jpeg") << QSize(150, 200);
    // Unlike PaintPicFitResize, drawing a file never enlarges it: 100 x 80 stays 100 x 80 in a 200
    // x 200 box.
    QTest::newRow("100x80 jpeg is not enlarged") << "c.jpg" << QSize(100, 80) << QByteArray("jpeg") << QSize(100, 80);
    QTest::newRow("tiff") << "d.tif" << QSize(600, 450) << QByteArray("tiff") << QSize(200, 150);
    // 5000 x 10 scaled to a width of 200 has a height of 10 * 200 / 5000 = 0.4, which becomes 0.
    QTest::newRow("5000x10 strip fits to no height") << "f.jpg" << QSize(5000, 10) << QByteArray("jpeg") << QSize(200, 0);
    // The mismatched-name rows expect the picture to be decoded by its content, whatever the
    // extension says.
    QTest::newRow("png content under a jpeg name") << "e.jpg" << QSize(400, 300) << QByteArray("png") << QSize(200, 150);
    QTest::newRow("jpeg content under a tiff name") << "g.tif" << QSize(400, 300) << QByteArray("jpeg") << QSize(200, 150);
    QTest::newRow("tiff content under a jpeg name") << "h.jpg" << QSize(400, 300) << QByteArray("tiff") << QSize(200, 150);
    QTest::newRow("bmp content under a jpeg name") << "i.jpg" << QSize(400, 300) << QByteArray("bmp") << QSize(200, 150);
}

void tst_ShowPicModule::drawPicFile()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(QSize, drawn);
    // Any Qt warning during the draw fails the test, so a decoder that complains about a wrong
    // extension is caught.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 160));
    const QString path = writePicture(name, img, format.constData());
    QVERIFY(!path.isEmpty());

    Surface pic;
    pic.setPixelSize(QSize(200, 200));
    const PicFileInfo info = ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    QCOMPARE(QSize(info.Width, info.Height), size);
    QCOMPARE(pic.pixelSize(), drawn);
    // Width and Height read back in twips, the drawn pixels times 15.
    QCOMPARE(pic.Width(), float(drawn.width() * 15));
    QCOMPARE(pic.Height(), float(drawn.height() * 15));
    // A surface with no height has no pixel to sample.
    if (drawn.isEmpty())
        return;
    const QRgb c = pic.Image().pixel(drawn.width() / 2, drawn.height() / 2);
    // JPEG loss allows each channel to be off by up to 5; on failure the sampled colour is printed
    // in hex.
    QVERIFY2(qAbs(qRed(c) - 30) < 6 && qAbs(qGreen(c) - 90) < 6 && qAbs(qBlue(c) - 160) < 6,
             qPrintable(QString::number(c, 16)));
}

// Scaled to 200 x 150, the source's halves at x 2000 and y 1500 fall at x 100 and y 75, so (40,
// 30) is top left, (40, 120) bottom left and (160, 30) right.
void tst_ShowPicModule::drawPicFileKeepsThePicture()
{
    // Left half red, right half blue, top and bottom rows distinct: the reduced decoding must keep
    // the picture the right way round.
    QImage img(4000, 3000, QImage::Format_RGB32);
    img.fill(Qt::blue);
    for (int y = 0; y < 3000; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y)), 2000, y < 1500 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    const QString path = writePicture("halves.jpg", img, "jpeg");
    Surface pic;
    ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    const QImage c = pic.Image();
    QCOMPARE(c.size(), QSize(200, 150));
    auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) < 20 && qAbs(qGreen(a) - qGreen(b)) < 20 && qAbs(qBlue(a) - qBlue(b)) < 20;
    };
    QVERIFY(near(c.pixel(40, 30), qRgb(255, 0, 0)));
    QVERIFY(near(c.pixel(40, 120), qRgb(0, 255, 0)));
    QVERIFY(near(c.pixel(160, 30), qRgb(0, 0, 255)));
}

void tst_ShowPicModule::fileFacts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedExt");
    QTest::addColumn<int>("sizeKB");

    // 1536 bytes is 1.5 KB, which becomes 2.
    QTest::newRow("garbage under a jpeg name") << "bad.jpg" << QByteArray(1536, 'x') << "bad.jpg" << "jpg" << 2;
    // 2560 bytes is 2.5 KB, which rounds to the even 2.
    QTest::newRow("2.5 KB rounds to 2") << "half.tif" << QByteArray(2560, 'x') << "half.tif" << "tif" << 2;
    // 100 bytes is under half a KB, so 0.
    QTest::newRow("no extension") << "noext" << QByteArray(100, 'x') << "noext" << "" << 0;
    QTest::newRow("missing file") << "" << QByteArray() << "" << "" << 0;
}

void tst_ShowPicModule::fileFacts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedExt);
    QFETCH(int, sizeKB);
    QString path;
    if (name.isEmpty()) {
        // The empty-name row stands for a file that is never created.
        path = m_dir.filePath("missing.jpg");
        expectedName = "missing.jpg";
        expectedExt = "jpg";
    } else {
        path = m_dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    if (expectedExt.isEmpty())
        expectedExt = path; // no "." anywhere in the path: the whole path
    // When the temporary folder's path holds a dot, the extension is whatever follows the last dot
    // of the full path, even inside a folder name.
    if (path.contains('.') && name == "noext")
        expectedExt = path.mid(path.lastIndexOf('.') + 1);

    Surface pic;
    pic.setPixelSize(QSize(200, 200));
    const PicFileInfo info = ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    // Path comes back exactly as passed in.
    QCOMPARE(info.Path, path);
    QCOMPARE(info.Name, expectedName);
    QCOMPARE(info.Ext, expectedExt);
    QCOMPARE(info.SizeKB, sizeKB);
    // Nothing decodes: 0 x 0 and the box shrinks to nothing.
    QCOMPARE(QSize(info.Width, info.Height), QSize(0, 0));
    QCOMPARE(pic.pixelSize(), QSize(0, 0));
}

void tst_ShowPicModule::largeTiffDecodes()
{
    // 6000 x 6000 is 144 MB decoded, above Qt's default limit of 128 MB.
    QImage img(6000, 6000, QImage::Format_RGB32);
    img.fill(QColor(200, 100, 50));
    const QString path = writePicture("large.tif", img, "tiff", 1);
    // Drops the 144 MB source before decoding, so the two copies are not held together.
    img = QImage();
    QVERIFY(!path.isEmpty());
    Surface pic;
    const PicFileInfo info = ShowPicModule::GdipDrawPicFile(pic, path, 200, 200);
    QCOMPARE(QSize(info.Width, info.Height), QSize(6000, 6000));
    // A square source fills the whole 200 x 200 box.
    QCOMPARE(pic.pixelSize(), QSize(200, 200));
    // TIFF is lossless here, so the colour is compared exactly, unlike the JPEG rows.
    QCOMPARE(pic.Image().pixel(100, 100), qRgb(200, 100, 50));
}

QTEST_MAIN(tst_ShowPicModule)
#include "tst_showpicmodule.moc"
