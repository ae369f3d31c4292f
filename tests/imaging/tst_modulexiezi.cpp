// Caption drawing: where the text lands, its colour over the picture, wrapping and clipping in the
// rectangle, and the failures that leave the picture without a caption.
#include "imaging/mgdip.h"
#include "imaging/modulexiezi.h"
#include "platform/scriptedprompter.h"

#include <QFontMetrics>
#include <QtTest>

namespace {
// The plain background every surface here starts from; inked() counts any pixel that differs from
// it as caption ink, so ink of exactly this colour would go unseen.
const QRgb dark = qRgb(20, 30, 40);

// The rectangle of pixels that differ from the plain background.
QRect inked(const QImage &img)
{
    // r starts as a null rectangle, and uniting it with each 1x1 rectangle grows it to the
    // bounding box of the differing pixels; a picture with no ink, or a null picture with no rows,
    // gives back an empty rectangle, which noCaption relies on.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != dark)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Gives a surface of the given pixel size whose drawing is filled dark, so inked() has a known
// background to compare against.
Surface plain(QSize size)
{
    Surface s;
    s.setPixelSize(size);
    s.dc().fill(dark);
    return s;
}

// Every caption goes into the same rectangle: origin near (10, 10) and 250 pixels each way, the
// bounds the wrapping test checks as 10 + 250.
void caption(Surface &s, const QString &text, const QString &font = QStringLiteral("黑体"),
             const QString &colour = QStringLiteral("&HA0C0C0FF"), int size = 16)
{
    ModuleXieZi::DrawTextGdip(s, text, font, size, colour, 10, 250, 10, 250);
}
} // namespace

class tst_ModuleXieZi : public QObject
{
    Q_OBJECT

private slots:
    void heiTiIsAChineseSans();
    void shortCaptionAtTopLeft();
    void longTextWrapsInsideTheRectangle();
    void narrowPictureCutsTheText();
    void noCaption_data();
    void noCaption();
    void startOnlyOnce();
    void colourTexts_data();
    void colourTexts();
};

void tst_ModuleXieZi::heiTiIsAChineseSans()
{
    // The text service must be started before installedFamily can answer; 0 is the success status
    // here, where QTEST_MAIN provides the GUI application it needs.
    QCOMPARE(mGdip::StartGdip(true, true, "x", 16, "y"), 0);
    const QString family = mGdip::installedFamily(QStringLiteral("黑体"));
    QVERIFY2(!family.isEmpty(), "no Chinese sans-serif installed for 黑体 (fonts-wqy-microhei)");
    // An installed family alone is not enough: it must also hold a CJK glyph, or captions would
    // draw empty boxes.
    QVERIFY(QFontMetrics(QFont(family)).inFont(QChar(0x9EC4))); // 黄
}

void tst_ModuleXieZi::shortCaptionAtTopLeft()
{
    Surface s = plain(QSize(200, 150));
    caption(s, QStringLiteral("宫保鸡丁"));
    const QImage img = s.Image();
    const QRect r = inked(img);
    QVERIFY(!r.isEmpty());
    // The tolerance of a few pixels allows for the font's side bearing and the gap above its
    // glyphs.
    QVERIFY2(r.left() >= 10 && r.left() <= 12 && r.top() >= 10 && r.top() <= 14,
             qPrintable(QStringLiteral("%1,%2").arg(r.left()).arg(r.top())));
    // One line of size 16 ends well before y = 32, so the short caption did not wrap.
    QVERIFY(r.bottom() < 10 + 22);
    // Light blue, about 63 % over the dark picture: the most covered pixel is bluish, not opaque.
    QRgb strongest = dark;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qBlue(img.pixel(x, y)) > qBlue(strongest))
                strongest = img.pixel(x, y);
    QVERIFY(qBlue(strongest) > qRed(strongest));
    // Expected blend of the colour at alpha 160 over dark: blue 40 + 215 * 160 / 255 = 174, red 20
    // + 172 * 160 / 255 = 127; 6 levels allow for rounding and antialiasing.
    QVERIFY(qAbs(qBlue(strongest) - (40 + (255 - 40) * 160 / 255)) <= 6);
    QVERIFY(qAbs(qRed(strongest) - (20 + (192 - 20) * 160 / 255)) <= 6);
}

void tst_ModuleXieZi::longTextWrapsInsideTheRectangle()
{
    Surface s = plain(QSize(400, 400));
    // Eight repeats are far longer than the rectangle holds in either direction, and the mix of
    // CJK and spaced Latin words makes both kinds of line break occur.
    caption(s, QStringLiteral("红烧肉糖醋排骨宫保鸡丁鱼香肉丝麻婆豆腐回锅肉水煮鱼 Braised pork with "
                              "sweet and sour ribs and kung pao chicken ").repeated(8));
    const QRect r = inked(s.Image());
    QVERIFY(r.height() > 100);                  // several lines
    QVERIFY2(r.right() < 260, qPrintable(QString::number(r.right())));  // wrapped at 10 + 250
    QVERIFY2(r.bottom() < 260, qPrintable(QString::number(r.bottom()))); // clipped at 10 + 250
    QVERIFY(r.left() >= 10 && r.top() >= 10);
}

void tst_ModuleXieZi::narrowPictureCutsTheText()
{
    // The picture is smaller than the caption rectangle: drawing is clipped to the picture, which
    // keeps its size.
    Surface s = plain(QSize(60, 30));
    caption(s, QStringLiteral("一二三四五六七八九十"));
    const QRect r = inked(s.Image());
    QVERIFY(!r.isEmpty());
    QCOMPARE(s.pixelSize(), QSize(60, 30));
}

void tst_ModuleXieZi::noCaption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("size");
    // Each row is an input that makes drawing give up silently: no ink and, unlike a failed start,
    // no message shown.
    QTest::newRow("empty text") << "" << "黑体" << "&HA0C0C0FF" << 16;
    QTest::newRow("font not installed") << "红烧肉" << "No Such Font 123" << "&HA0C0C0FF" << 16;
    QTest::newRow("colour not a number") << "红烧肉" << "黑体" << "light blue" << 16;
    QTest::newRow("size 0") << "红烧肉" << "黑体" << "&HA0C0C0FF" << 0;
}

void tst_ModuleXieZi::noCaption()
{
    QFETCH(QString, text);
    QFETCH(QString, font);
    QFETCH(QString, colour);
    QFETCH(int, size);
    platform::ScriptedPrompter prompter;
    Surface s = plain(QSize(120, 80));
    caption(s, text, font, colour, size);
    QVERIFY(inked(s.Image()).isEmpty());
    QVERIFY(prompter.shown.isEmpty());

    Surface empty; // a box without content takes no text and does not fail
    caption(empty, QStringLiteral("红烧肉"));
    QVERIFY(empty.Image().isNull());
}

void tst_ModuleXieZi::startOnlyOnce()
{
    platform::ScriptedPrompter prompter;
    // Once started, a second start returns 0 again and shows nothing, so its message and title are
    // not used.
    QCOMPARE(mGdip::StartGdip(true, true, "GDI+ 初始化错误。程序即将关闭。", 16, "初始化错误"), 0);
    QCOMPARE(mGdip::StartGdip(true, true, "GDI+ 初始化错误。程序即将关闭。", 16, "初始化错误"), 0);
    QVERIFY(mGdip::started());
    QVERIFY(prompter.shown.isEmpty());
}

void tst_ModuleXieZi::colourTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("argb");
    // The colour is parsed as a 32-bit ARGB value: "&H" hex in either case, surrounding blanks
    // ignored, plain decimal accepted with -1 wrapping to 0xFFFFFFFF, and anything over 32 bits or
    // without digits refused.
    QTest::newRow("caption colour") << "&HA0C0C0FF" << true << 0xA0C0C0FFu;
    QTest::newRow("lower case") << "&hff" << true << 0xFFu;
    QTest::newRow("blanks around") << "  &H80000000 " << true << 0x80000000u;
    QTest::newRow("decimal") << "255" << true << 255u;
    QTest::newRow("negative decimal") << "-1" << true << 0xFFFFFFFFu;
    QTest::newRow("nine hex digits") << "&H100000000" << false << 0u;
    QTest::newRow("not hexadecimal") << "&HXYZ" << false << 0u;
    QTest::newRow("no digits") << "&H" << false << 0u;
    QTest::newRow("words") << "blue" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
}

void tst_ModuleXieZi::colourTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, argb);
    // An empty optional means the text is refused; the value is only compared when the row says it
    // is valid.
    const auto v = ModuleXieZi::argbFromText(text);
    QCOMPARE(v.has_value(), valid);
    if (valid)
        QCOMPARE(*v, argb);
}

QTEST_MAIN(tst_ModuleXieZi)
#include "tst_modulexiezi.moc"
