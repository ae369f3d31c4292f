// Surfaces: twips held as whole pixels, content kept over a resize, clear, scaled paint; VB colours.
#include "imaging/modulevalues.h"
#include "imaging/surface.h"
#include "imaging/vbcolour.h"

#include <QtTest>

class tst_Surface : public QObject
{
    Q_OBJECT

private slots:
    // TwipsPerPixel is shared and some tests change it, so each test starts again from 15.
    void init() { PicDataModule::TwipsPerPixel = 15; }

    void twipsAreWholePixels_data();
    void twipsAreWholePixels();
    void resizeKeepsContentTopLeft();
    void clsFillsWithBackColour();
    void paintPictureScalesRegion();
    void contentIsMadeOnFirstUse();
    void vbColours_data();
    void vbColours();
};

void tst_Surface::twipsAreWholePixels_data()
{
    QTest::addColumn<float>("tpp");
    QTest::addColumn<float>("twips");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<float>("readBack");

    // 3000 / 15 is exactly 200 pixels, read back as 200 * 15 = 3000 twips.
    QTest::newRow("3000 at 15") << 15.f << 3000.f << 200 << 3000.f;
    // 3007 / 15 = 200.47 drops to 200, so the twips read back as 3000 rather than 3007.
    QTest::newRow("just under a half") << 15.f << 3007.f << 200 << 3000.f;
    // 3008 / 15 = 200.53 goes up to 201, read back as 3015.
    QTest::newRow("just over a half") << 15.f << 3008.f << 201 << 3015.f;
    // 5 / 2 = 2.5 rounds to the even 2 and reads back as 4; the next row takes 3.5 up to the even
    // 4.
    QTest::newRow("half goes to even, down") << 2.f << 5.f << 2 << 4.f;
    QTest::newRow("half goes to even, up") << 2.f << 7.f << 4 << 8.f;
    // Negative twips clamp to 0 pixels.
    QTest::newRow("negative is 0") << 15.f << -300.f << 0 << 0.f;
}

void tst_Surface::twipsAreWholePixels()
{
    QFETCH(float, tpp);
    QFETCH(float, twips);
    QFETCH(int, pixels);
    QFETCH(float, readBack);
    PicDataModule::TwipsPerPixel = tpp;
    Surface s;
    s.setWidth(twips);
    s.setHeight(twips);
    QCOMPARE(s.pixelSize(), QSize(pixels, pixels));
    QCOMPARE(s.Width(), readBack);
    QCOMPARE(s.Height(), readBack);
    // The drawing content is null exactly when the size rounded to 0 pixels.
    QCOMPARE(s.dc().isNull(), pixels == 0);
}

void tst_Surface::resizeKeepsContentTopLeft()
{
    Surface s(Qt::white);
    s.setPixelSize(QSize(4, 4));
    s.dc().fill(Qt::red);
    // Widening to 6 keeps the red 4 x 4 at the top left and fills the new columns with the white
    // back colour; the shorter height then cuts the rows to 2.
    s.setWidth(6 * 15);  // 6 x 4
    s.setHeight(2 * 15); // 6 x 2
    const QImage c = s.Image();
    QCOMPARE(c.size(), QSize(6, 2));
    QCOMPARE(c.pixel(3, 1), qRgb(255, 0, 0));
    QCOMPARE(c.pixel(4, 0), qRgb(255, 255, 255));

    // Only one side at 0: no content, but the other side is kept.
    s.setHeight(0);
    QCOMPARE(s.pixelSize(), QSize(6, 0));
    QVERIFY(s.Image().isNull());
}

void tst_Surface::clsFillsWithBackColour()
{
    // &H400000 has 0x40 in its blue byte, so Cls fills with rgb(0, 0, 0x40).
    Surface s(vbColour(0x400000));
    s.setPixelSize(QSize(3, 3));
    s.dc().fill(Qt::red);
    const QImage before = s.Image();
    s.Cls();
    QCOMPARE(s.Image().pixel(1, 1), qRgb(0, 0, 0x40));
    QCOMPARE(before.pixel(1, 1), qRgb(255, 0, 0)); // a picture handed out earlier keeps its pixels
}

void tst_Surface::paintPictureScalesRegion()
{
    PicDataModule::TwipsPerPixel = 1;
    QImage pic(4, 2, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    for (int y = 0; y < 2; ++y) {
        pic.setPixel(0, y, qRgb(255, 0, 0));
        pic.setPixel(1, y, qRgb(255, 0, 0));
    }
    Surface s(Qt::white);
    s.setPixelSize(QSize(10, 10));
    s.Cls();
    // The red left half of the picture, scaled into 6 x 4 at (2, 3).
    s.PaintPicture(pic, 2, 3, 6, 4, 0, 0, 2, 2);
    const QImage c = s.Image();
    QCOMPARE(c.pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(c.pixel(7, 6), qRgb(255, 0, 0));
    // (8, 6) is just right of the painted area, (1, 3) just left of it and (5, 7) just below it,
    // so all three keep the white from Cls.
    QCOMPARE(c.pixel(8, 6), qRgb(255, 255, 255));
    QCOMPARE(c.pixel(1, 3), qRgb(255, 255, 255));
    QCOMPARE(c.pixel(5, 7), qRgb(255, 255, 255));
}

void tst_Surface::contentIsMadeOnFirstUse()
{
    // A holder of a size and a Picture keeps the picture it was given and its own size apart.
    Surface holder;
    QImage pic(7, 5, QImage::Format_RGB32);
    pic.fill(Qt::green);
    // 300 and 150 twips at 15 per pixel give 20 x 10.
    holder.setWidth(300);
    holder.setHeight(150);
    holder.setPicture(pic);
    QCOMPARE(holder.pixelSize(), QSize(20, 10));
    QCOMPARE(holder.Picture().size(), QSize(7, 5));
    // The content is made at the holder's own 20 x 10, not at the 7 x 5 of its Picture.
    QCOMPARE(holder.Image().size(), QSize(20, 10));
}

void tst_Surface::vbColours_data()
{
    QTest::addColumn<quint32>("vb");
    QTest::addColumn<QColor>("colour");
    // The VB value is &HBBGGRR: the low byte is red and the third byte is blue.
    QTest::newRow("&HFF is red") << 0xFFu << QColor(255, 0, 0);
    QTest::newRow("&H400000 is dark blue") << 0x400000u << QColor(0, 0, 0x40);
    QTest::newRow("&H8000 is green") << 0x8000u << QColor(0, 0x80, 0);
    QTest::newRow("top byte ignored") << 0x80FFFFFFu << QColor(255, 255, 255);
}

void tst_Surface::vbColours()
{
    QFETCH(quint32, vb);
    QFETCH(QColor, colour);
    QCOMPARE(vbColour(vb), colour);
    // Only the low 24 bits survive a round trip, so the top byte of the input is masked off before
    // comparing.
    QCOMPARE(toVbColour(colour), vb & 0xFFFFFF);
}

QTEST_MAIN(tst_Surface)
#include "tst_surface.moc"
