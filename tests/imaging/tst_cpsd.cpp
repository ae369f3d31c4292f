// The PSD reader: byte-level fixtures for each colour mode, depth and compression, the malformed
// files it must refuse, and PSD files written by ImageMagick compared with ImageMagick's own reading.
#include "imaging/cpsd.h"
#include "imaging/surface.h"
#include "psdwriter.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Turns hex text into bytes; the fixtures split it into adjacent literals, one per plane or pixel,
// which the compiler joins into one string.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// An uncompressed 8-bit file in mode 3 (the PsdFile defaults) whose data is stored as given, so
// data holds the planes one after another, each columns x rows bytes. For example, rgb(2, 1,
// "FF00" "0000" "00FF") is a red plane, a green plane and a blue plane of two bytes each.
PsdFile rgb(quint32 columns, quint32 rows, const QByteArray &data, quint16 channels = 3)
{
    PsdFile f;
    f.columns = columns;
    f.rows = rows;
    f.channels = channels;
    f.data = data;
    return f;
}

// Takes the file by value and returns a changed copy, so builders nest as
// packed(withMode(rgb(...), ...)). The rows below use mode 0 for bitmap, 1 for gray, 2 for
// indexed, 4 for CMYK, 8 for duotone and 9 for Lab.
PsdFile withMode(PsdFile f, quint16 mode, quint16 channels, quint16 depth = 8)
{
    f.mode = mode;
    f.channels = channels;
    f.depth = depth;
    return f;
}

// Compression 1 makes PsdFile::bytes insert channels x rows 16-bit row counts, each 0x0101, before
// data, unless rowCounts is cleared; data then holds only the PackBits stream.
PsdFile packed(PsdFile f)
{
    f.compression = 1;
    return f;
}

// A full indexed palette of 768 bytes, read as three planes of 256. Because 7 is odd, (i * 7 + 3)
// & 0xFF differs for every index within a plane. Index 5 therefore reads bytes 5, 261 and 517.
QByteArray colorTable()
{
    QByteArray t(768, '\0');
    for (int i = 0; i < 768; ++i)
        t[i] = char((i * 7 + 3) & 0xFF);
    return t;
}

} // namespace

// m_dir holds every file a test writes. m_convert is only set by imageMagickFiles, which is the
// only user of runConvert.
class tst_CPsd : public QObject
{
    Q_OBJECT

private slots:
    // write() returns an empty path when the folder is missing, so every later load would fail for
    // that reason alone.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void conversions_data();
    void conversions();
    void failures_data();
    void failures();
    void labTablesMatchFormula();
    void drawToDC();
    void largePictureKeepsTopLeftOnSurface();
    void keptPartMatchesWholePicture_data();
    void keptPartMatchesWholePicture();
    void sizeProductsOverflow();
    void imageMagickFiles_data();
    void imageMagickFiles();

private:
    // Each call without a name overwrites the same f.psd, because WriteOnly truncates. On failure
    // it returns an empty path, and LoadPsdFile is then expected to refuse it.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("f.psd"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // Returns an empty string on success. Otherwise it returns convert's error output plus the
    // command, for QVERIFY2. A run over 60 seconds or with a nonzero exit counts as a failure, and
    // standard output is only handed back on success.
    QString runConvert(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(m_convert, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return QString::fromLocal8Bit(p.readAllStandardError()) + " (convert " + args.join(' ') + ")";
        if (out)
            *out = p.readAllStandardOutput();
        return {};
    }

    QTemporaryDir m_dir;
    QString m_convert;
};

// Each row is a whole file and the bytes SetToArray must give for it, four per pixel, row by row.
void tst_CPsd::conversions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("bgra"); // the expected pixels, blue green red alpha

    // Pixel 0 has red FF, so BGRA is 00 00 FF 00; pixel 1 has blue FF, so it is FF 00 00 00.
    QTest::newRow("rgb 2x1 planes: red and blue") << rgb(2, 1, hex("FF00" "0000" "00FF")).bytes()
                                                  << hex("0000FF00" "FF000000");
    // The missing last blue byte reads as 0, so pixel 1 is all zeros rather than a refusal;
    // compare the two-byte shortfall that failures refuses.
    QTest::newRow("raw data may end one byte early") << rgb(2, 1, hex("FF00" "0000" "00")).bytes()
                                                     << hex("0000FF00" "00000000");
    // The odd lengths 5, 10 and 21 make any skip that rounds or aligns land in the wrong place; R
    // 10, G 20, B 30 give BGRA 30 20 10 00.
    QTest::newRow("sections are skipped by their lengths")
        << [] {
               PsdFile f = rgb(1, 1, hex("102030"));
               f.colorData = "abcde";
               f.resources = QByteArray(10, 'r');
               f.layers = QByteArray(21, 'l');
               return f.bytes();
           }()
        << hex("30201000");
    // FE is -2 as a signed byte, a run of 3 copies of AA. 02 is a literal of the 3 bytes 01 02 03.
    // Gray copies each value into blue, green and red.
    QTest::newRow("packbits run and literal") << packed(withMode(rgb(6, 1, hex("FEAA" "02010203")), 1, 1)).bytes()
                                              << hex("AAAAAA00AAAAAA00AAAAAA00" "010101000202020003030300");
    // The 80 header byte is skipped, and 05 then starts a literal of six bytes.
    QTest::newRow("packbits 80 is no operation") << packed(withMode(rgb(6, 1, hex("80" "05010203040506")), 1, 1)).bytes()
                                                 << hex("01010100020202000303030004040400050505000606060" "0");
    // FB gives 257 - 251 = 6 copies of 11, filling both pixels of the red, green and blue planes
    // from one run.
    QTest::newRow("packbits run across planes") << packed(rgb(2, 1, hex("FB11"))).bytes()
                                                << hex("11111100" "11111100");
    // The stream unpacks to only one byte, 7F, and the other three pixels stay 0 without a
    // refusal.
    QTest::newRow("short packbits stream leaves zeros") << packed(withMode(rgb(4, 1, hex("007F")), 1, 1)).bytes()
                                                        << hex("7F7F7F00" "00000000" "00000000" "00000000");
    // 01 announces two literal bytes but the file ends after AA; the missing byte reads as 0.
    QTest::newRow("literal may read the byte after the data") << packed(withMode(rgb(2, 1, hex("01AA")), 1, 1)).bytes()
                                                              << hex("AAAAAA00" "00000000");
    QTest::newRow("16-bit gray takes the high byte") << withMode(rgb(1, 1, hex("1234")), 1, 1, 16).bytes()
                                                     << hex("12121200");
    // The high bytes 11, 22 and 33 give red, green and blue, so BGRA is 33 22 11.
    QTest::newRow("16-bit rgb raw") << withMode(rgb(1, 1, hex("1100" "22FF" "3380")), 3, 3, 16).bytes()
                                    << hex("33221100");
    // A stored FF means no ink, so pixel 0 is white. Pixel 1 stores cyan 00, full cyan ink, which
    // leaves red 0 and gives BGRA FF FF 00.
    QTest::newRow("cmyk no ink is white, no cyan ink is cyan")
        << withMode(rgb(2, 1, hex("FF00" "FFFF" "FFFF" "FFFF")), 4, 4).bytes() << hex("FFFFFF00" "FFFF0000");
    // A stored black of 00 pulls every channel to 0 whatever the other inks are.
    QTest::newRow("cmyk full black ink") << withMode(rgb(1, 1, hex("FF" "FF" "FF" "00")), 4, 4).bytes()
                                         << hex("00000000");
    QTest::newRow("cmyk is additive") << withMode(rgb(1, 1, hex("80" "C0" "FF" "80")), 4, 4).bytes()
                                      << hex("804101" "00"); // 255+128-255, 192+128-255, 128+128-255
    // L 00 with neutral a and b gives 09 09 09 rather than black, the value labTablesMatchFormula
    // also expects from labToRgb.
    QTest::newRow("lab white and near black") << withMode(rgb(2, 1, hex("FF00" "8080" "8080")), 9, 3).bytes()
                                              << hex("FFFFFF00" "09090900");
    QTest::newRow("indexed maps through the colour data") << [] {
        PsdFile f = withMode(rgb(1, 1, hex("05")), 2, 1);
        f.colorData = colorTable();
        return f.bytes();
    }() << (QByteArray() + colorTable()[517] + colorTable()[261] + colorTable()[5] + '\0');
    // The six bytes are taken as three planes of two, so index 1 is red A1, green B1 and blue C1.
    // Index 2 falls past the table and is drawn black.
    QTest::newRow("indexed beyond a short palette is black") << [] {
        PsdFile f = withMode(rgb(2, 1, hex("0102")), 2, 1);
        f.colorData = hex("A0A1" "B0B1" "C0C1"); // two entries
        return f.bytes();
    }() << hex("C1B1A100" "00000000");
    // The fourth plane becomes alpha as 255 - 0x40 = 0xBF.
    QTest::newRow("rgb with 4 channels sets alpha") << rgb(1, 1, hex("10203040"), 4).bytes() << hex("302010BF");
    QTest::newRow("rgb with 5 channels keeps alpha 0") << rgb(1, 1, hex("1020304050"), 5).bytes() << hex("30201000");
    // At 4 bits the first byte, 7F, is used for all three pixels, and the 10 is never read.
    QTest::newRow("gray below 8 bits reads the first byte everywhere") << withMode(rgb(3, 1, hex("7F10")), 1, 1, 4).bytes()
                                                                      << hex("7F7F7F00" "7F7F7F00" "7F7F7F00");
    QTest::newRow("cmyk below 8 bits, packbits") << packed(withMode(rgb(2, 1, hex("FDC0")), 4, 4, 1)).bytes()
                                                 << hex("81818100" "81818100"); // C0 + C0 - 255 each
    QTest::newRow("rgb below 8 bits") << withMode(rgb(2, 2, hex("40")), 3, 3, 2).bytes()
                                      << hex("40404000" "40404000" "40404000" "40404000");
    // Eight pixels of four zero bytes each make the 32 zeros.
    QTest::newRow("bitmap mode is black") << withMode(rgb(8, 1, hex("A5")), 0, 1, 1).bytes() << QByteArray(32, '\0');
    QTest::newRow("duotone is black") << withMode(rgb(2, 1, hex("ABCD")), 8, 1).bytes() << QByteArray(8, '\0');
    // Unpacked, the red plane is 1200 1200 3400 3400, or high bytes 12 12 34 34. Green gives 56 56
    // 78 78 and blue 9A 9A BC BC, so pixel 0 is 9A 56 12: 24 bytes for 4 pixels.
    QTest::newRow("16-bit rgb packbits needs 6 bytes a pixel")
        << packed(withMode(rgb(2, 2, packBits(hex("1200120034003400" "5600560078007800" "9A009A00BC00BC00"))), 3, 3, 16)).bytes()
        << hex("9A561200" "9A561200" "BC783400" "BC783400");
    QTest::newRow("16-bit cmyk packbits") << packed(withMode(rgb(1, 1, packBits(hex("FF00FF00FF00FF00"))), 4, 4, 16)).bytes()
                                          << hex("FFFFFF00");
    // L FFFF keeps FF, and a and b of 8000 keep the neutral 80, giving white as in the 8-bit row.
    QTest::newRow("16-bit lab packbits") << packed(withMode(rgb(1, 1, packBits(hex("FFFF80008000"))), 9, 3, 16)).bytes()
                                         << hex("FFFFFF00");
}

// SetToArray adds one zero byte after the pixels, hence the + 1 and the check on the last byte.
// picture() must hold the same colours row by row, with alpha dropped by qRgb.
void tst_CPsd::conversions()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, bgra);
    cPsd psd;
    QVERIFY(psd.LoadPsdFile(write(file)));
    QByteArray out;
    QVERIFY(psd.SetToArray(out));
    QCOMPARE(out.size(), bgra.size() + 1);
    QCOMPARE(out.left(bgra.size()).toHex(), bgra.toHex());
    QCOMPARE(out.back(), '\0');

    // The bitmap drawn is the same colours, opaque.
    const QImage pic = psd.picture();
    QCOMPARE(pic.size(), QSize(psd.Width(), psd.Height()));
    for (int i = 0; i < pic.width() * pic.height(); ++i) {
        const auto *p = reinterpret_cast<const uchar *>(bgra.constData()) + i * 4;
        QCOMPARE(pic.pixel(i % pic.width(), i / pic.width()), qRgb(p[2], p[1], p[0]));
    }
}

// Each row is a file that must be refused, with the Width and Height kept, which shows how far the
// header was read. Offsets into good: 12 channels, 14 rows, 18 columns, 26 colour data length, 30
// resources length.
void tst_CPsd::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("sizeRead"); // Width x Height kept after the failure

    const QByteArray good = rgb(2, 1, hex("FF00" "0000" "00FF")).bytes();
    auto patched = [&good](int at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    QTest::newRow("empty file") << QByteArray() << QSize(0, 0);
    // Twenty bytes end inside the columns field, so rows (1) was read but columns was not.
    QTest::newRow("header cut short") << good.left(20) << QSize(0, 1);
    // Channels becomes 0x8003. It is refused before rows is read, so both stay 0.
    QTest::newRow("16-bit field above 32767") << patched(12, hex("8003")) << QSize(0, 0);
    // Columns becomes 0x80000002; rows was already read as 1.
    QTest::newRow("32-bit field of 2^31") << patched(18, hex("80000002")) << QSize(0, 1);
    // A colour data length of 0x1000 runs past the file end; the size is already complete.
    QTest::newRow("colour data past the end") << patched(26, hex("00001000")) << QSize(2, 1);
    QTest::newRow("resources past the end") << patched(30, hex("7FFFFFFF")) << QSize(2, 1);
    QTest::newRow("compression 2") << [] { PsdFile f = rgb(2, 1, hex("0000")); f.compression = 2; return f.bytes(); }() << QSize(2, 1);
    QTest::newRow("compression 3") << [] { PsdFile f = rgb(2, 1, hex("0000")); f.compression = 3; return f.bytes(); }() << QSize(2, 1);
    // 30000 x 30000 x 4 bytes is 3.6e9, beyond qint32, which is the case sizeProductsOverflow
    // traces.
    QTest::newRow("pixel count beyond 32 bits") << rgb(30000, 30000, hex("00")).bytes() << QSize(30000, 30000);
    QTest::newRow("largest sizes a header can hold") << rgb(0x7FFFFFFF, 0x7FFFFFFF, hex("00")).bytes()
                                                    << QSize(0x7FFFFFFF, 0x7FFFFFFF);
    // Two bytes short is refused, unlike the one-byte shortfall accepted in conversions.
    QTest::newRow("raw data shorter than the planes") << rgb(2, 1, hex("FF00" "0000")).bytes() << QSize(2, 1);
    QTest::newRow("fewer channels than cmyk needs") << withMode(rgb(2, 1, hex("000000000000")), 4, 3).bytes() << QSize(2, 1);
    // No row counts and no data, so the counts the reader expects run off the end.
    QTest::newRow("row counts past the end") << [] { PsdFile f = packed(rgb(2, 1, {})); f.rowCounts = false; return f.bytes(); }()
                                             << QSize(2, 1);
    // 03 announces four literal bytes but only two follow; compare the single missing byte
    // accepted in conversions.
    QTest::newRow("packbits literal past the data") << packed(withMode(rgb(4, 1, hex("030102")), 1, 1)).bytes() << QSize(4, 1);
    // Two runs of four zeros give 8 bytes for a picture of one byte.
    QTest::newRow("packbits beyond its room") << packed(withMode(rgb(1, 1, hex("FD00FD00")), 1, 1)).bytes() << QSize(1, 1);
    // 771 is three bytes more than a full 768-byte table, while the short six-byte table above is
    // accepted.
    QTest::newRow("indexed with 771 bytes of colour data") << [] {
        PsdFile f = withMode(rgb(1, 1, hex("00")), 2, 1);
        f.colorData = QByteArray(771, '\1');
        return f.bytes();
    }() << QSize(1, 1);
    // A gray picture of 400 million pixels whose file holds only its 40000 bytes of row counts and
    // two bytes of data.
    QTest::newRow("data cannot back the picture") << packed(withMode(rgb(20000, 20000, hex("0000")), 1, 1)).bytes()
                                                  << QSize(20000, 20000);
    QTest::newRow("unsupported mode that no data backs") << withMode(rgb(20000, 20000, {}), 7, 1).bytes()
                                                         << QSize(20000, 20000);
}

// Besides the refusal, a failed load must leave no picture, DrawToDC must draw nothing, and a path
// to no file must be refused.
void tst_CPsd::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, sizeRead);
    cPsd psd;
    QVERIFY(!psd.LoadPsdFile(write(file)));
    QCOMPARE(QSize(psd.Width(), psd.Height()), sizeRead);
    QVERIFY(psd.picture().isNull());
    QImage dc(4, 4, QImage::Format_RGB32);
    QCOMPARE(psd.DrawToDC(dc, 0, 0), 0);

    cPsd missing;
    QVERIFY(!missing.LoadPsdFile(m_dir.filePath(QStringLiteral("no such file.psd"))));
}

void tst_CPsd::labTablesMatchFormula()
{
    // Every L with a sweep of a and b, then random triples: the fast conversion of a file must give
    // what the formula gives for each pixel.
    const int w = 256, h = 256;
    // Three planes of 65536 bytes each; the fixed seed keeps the random half the same on every
    // run.
    QByteArray L(w * h, '\0'), a(w * h, '\0'), b(w * h, '\0');
    QRandomGenerator rng(20240601);
    for (int i = 0; i < w * h; ++i) {
        const bool sweep = i < w * 128;
        // i % 256 is the column, so L runs across each row. For rows 0 to 127, a = row x 2 covers
        // every even value, and b mixes column and row.
        L[i] = char(sweep ? i % 256 : rng.bounded(256));
        a[i] = char(sweep ? (i / 256) * 2 : rng.bounded(256));
        b[i] = char(sweep ? (i * 7 + i / 256 * 13) & 0xFF : rng.bounded(256));
    }
    cPsd psd;
    QVERIFY(psd.LoadPsdFile(write(withMode(rgb(w, h, planes({L, a, b})), 9, 3).bytes())));
    const QImage pic = psd.picture();
    for (int i = 0; i < w * h; ++i) {
        const quint32 expected = cPsd::labToRgb(uchar(L[i]), uchar(a[i]), uchar(b[i]));
        // labToRgb gives 0xRRGGBB, so the pixel's alpha byte is masked off before comparing.
        if ((pic.pixel(i % w, i / w) & 0xFFFFFF) != expected)
            QFAIL(qPrintable(QStringLiteral("Lab %1 %2 %3").arg(uchar(L[i])).arg(uchar(a[i])).arg(uchar(b[i]))));
    }
    QCOMPARE(cPsd::labToRgb(255, 128, 128), 0xFFFFFFu);
    QCOMPARE(cPsd::labToRgb(0, 128, 128), 0x090909u);
}

// Drawn at (2, 1) on a 3x2 image, only the red picture pixel (0, 0) lands, at (2, 1). The return
// value 1 means something was drawn, and the white pixels around it show nothing else was painted.
void tst_CPsd::drawToDC()
{
    cPsd psd;
    QImage none(2, 2, QImage::Format_RGB32);
    QCOMPARE(psd.DrawToDC(none, 0, 0), 0); // nothing loaded
    QVERIFY(psd.LoadPsdFile(write(rgb(2, 1, hex("FF00" "0000" "00FF")).bytes())));

    QImage dc(3, 2, QImage::Format_RGB32);
    dc.fill(Qt::white);
    QCOMPARE(psd.DrawToDC(dc, 2, 1), 1); // clipped at the right edge
    QCOMPARE(dc.pixel(2, 1), qRgb(255, 0, 0));
    QCOMPARE(dc.pixel(1, 1), qRgb(255, 255, 255));
    QCOMPARE(dc.pixel(2, 0), qRgb(255, 255, 255));

    // Freeing twice succeeds both times. Afterwards DrawToDC draws nothing, yet Width still
    // reports 2 from the header.
    QVERIFY(psd.FreePsd());
    QVERIFY(psd.FreePsd());
    QCOMPARE(psd.DrawToDC(dc, 0, 0), 0);
    QCOMPARE(psd.Width(), 2);
}

void tst_CPsd::largePictureKeepsTopLeftOnSurface()
{
    // A 6x4 picture onto a 4x2 surface at (0, 0): the surface shows the top-left 4x2 pixels, and
    // drawing on the surface afterwards does not change the picture.
    QByteArray r(24, '\0');
    // The gray value of pixel (x, y) is (y * 6 + x) * 10, the formula the loops check.
    for (int i = 0; i < 24; ++i)
        r[i] = char(i * 10);
    cPsd psd;
    QVERIFY(psd.LoadPsdFile(write(withMode(rgb(6, 4, r), 1, 1).bytes())));
    Surface s;
    s.setPixelSize(QSize(4, 2));
    QCOMPARE(psd.DrawToDC(s, 0, 0), 1);
    const QImage shown = s.Image();
    QCOMPARE(shown.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            QCOMPARE(qRed(shown.pixel(x, y)), (y * 6 + x) * 10);
    // After the surface is filled black, picture pixel (1, 0) must still be 10, so the surface
    // does not share the picture's pixels.
    s.dc().fill(Qt::black);
    QCOMPARE(qRed(psd.picture().pixel(1, 0)), 10);
}

void tst_CPsd::keptPartMatchesWholePicture_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("keep");

    // Odd sizes (37 x 23), and one random byte in four forced to 0x55, give PackBits both runs and
    // literals.
    const int w = 37, h = 23;
    QRandomGenerator rng(11);
    auto randomBytes = [&rng](qsizetype n) {
        QByteArray b(n, '\0');
        for (char &c : b)
            c = char(rng.bounded(4) == 0 ? 0x55 : rng.bounded(256)); // some runs for PackBits
        return b;
    };
    const QByteArray rgbPacked = packed(rgb(w, h, packBits(randomBytes(w * h * 3)))).bytes();
    // Four channels of two bytes make 8 bytes per pixel.
    const QByteArray cmyk16 = withMode(rgb(w, h, randomBytes(w * h * 8)), 4, 4, 16).bytes();
    // Only nine rows of bytes are packed, so rows 9 to 22 stay zero, exercising a kept part that
    // crosses the end of the stream.
    const QByteArray grayShort = packed(withMode(rgb(w, h, packBits(randomBytes(w * 9))), 1, 1)).bytes();
    const QByteArray lab = withMode(rgb(w, h, randomBytes(w * h * 3)), 9, 3).bytes();
    for (const auto &[name, file] : {std::pair {"rgb packbits", rgbPacked}, std::pair {"cmyk 16-bit raw", cmyk16},
                                     std::pair {"gray stream ends in row 9", grayShort}, std::pair {"lab raw", lab}}) {
        QTest::addRow("%s, 10x5", name) << file << QSize(10, 5);
        QTest::addRow("%s, one column", name) << file << QSize(1, h);
        QTest::addRow("%s, one row", name) << file << QSize(w, 1);
        QTest::addRow("%s, larger than the picture", name) << file << QSize(100, 100);
    }
}

// The keep callback gets the picture's width and height and returns the part to keep. Width and
// Height must still report the whole picture, while picture() holds only keep clipped to the
// picture, equal to that corner of the full load.
void tst_CPsd::keptPartMatchesWholePicture()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, keep);
    const QString path = write(file);
    cPsd whole, part;
    QVERIFY(whole.LoadPsdFile(path));
    part.setKeepTopLeft([keep](qint32, qint32) { return keep; });
    QVERIFY(part.LoadPsdFile(path));
    QCOMPARE(part.Width(), whole.Width());
    QCOMPARE(part.Height(), whole.Height());
    const QSize kept = keep.boundedTo(QSize(whole.Width(), whole.Height()));
    QCOMPARE(part.picture().size(), kept);
    QCOMPARE(part.picture(), whole.picture().copy(QRect(QPoint(0, 0), kept)));
}

// Scanline is 30000 x 4 = 120000, which fits in qint32. SizeImage is 120000 x 30000 = 3.6e9, which
// does not, so it is empty and SetToArray refuses.
void tst_CPsd::sizeProductsOverflow()
{
    cPsd psd;
    QVERIFY(!psd.LoadPsdFile(write(rgb(30000, 30000, {}).bytes())));
    QCOMPARE(psd.Scanline(), std::optional<qint32>(120000));
    QCOMPARE(psd.SizeImage(), std::nullopt);
    QByteArray out;
    QVERIFY(!psd.SetToArray(out));
    // ksCheckBounds clamps an int to 0..255.
    QCOMPARE(cPsd::ksCheckBounds(-5), quint8(0));
    QCOMPARE(cPsd::ksCheckBounds(300), quint8(255));
    QCOMPARE(cPsd::ksCheckBounds(77), quint8(77));
}

// Columns: the convert options for writing, whether two labelled layers are added, and the header
// mode, depth and compression the written file must have.
void tst_CPsd::imageMagickFiles_data()
{
    QTest::addColumn<QStringList>("writeArgs"); // after the input pictures
    QTest::addColumn<bool>("layered");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("compression");

    QTest::newRow("flat rgb, rle") << QStringList {"-compress", "RLE"} << false << 3 << 8 << 1;
    QTest::newRow("flat rgb, raw") << QStringList {"-compress", "None"} << false << 3 << 8 << 0;
    QTest::newRow("layered rgb, rle") << QStringList {"-compress", "RLE"} << true << 3 << 8 << 1;
    QTest::newRow("flat cmyk, rle") << QStringList {"-colorspace", "CMYK", "-compress", "RLE"} << false << 4 << 8 << 1;
    QTest::newRow("layered cmyk, rle") << QStringList {"-colorspace", "CMYK", "-compress", "RLE"} << true << 4 << 8 << 1;
    QTest::newRow("flat rgb 16-bit, rle") << QStringList {"-depth", "16", "-compress", "RLE"} << false << 3 << 16 << 1;
}

void tst_CPsd::imageMagickFiles()
{
    QFETCH(QStringList, writeArgs);
    QFETCH(bool, layered);
    QFETCH(int, mode);
    QFETCH(int, depth);
    QFETCH(int, compression);
    // The lookup is done per row, and any row skips where convert is not found on PATH.
    m_convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (m_convert.isEmpty())
        QSKIP("ImageMagick convert is not installed");

    // A picture with gradients and grain in odd sizes, and for the layered file a background and
    // a half-transparent overlay placed off the corner.
    const int w = 97, h = 61;
    QImage comp(w, h, QImage::Format_RGB32), base(w, h, QImage::Format_RGB32);
    QImage over(40, 25, QImage::Format_ARGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            comp.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, int(rng.bounded(256))));
            base.setPixel(x, y, qRgb(int(rng.bounded(256)), x, y));
        }
    over.fill(qRgba(250, 240, 30, 170));
    // The data tag, with every character outside a-z and 0-9 made an underscore, gives each row a
    // folder of its own, so rows never read each other's files.
    const QString dir = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]"), "_"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(comp.save(dir + "/c.ppm") && base.save(dir + "/b.ppm") && over.save(dir + "/o.png"));
    const QString psdPath = dir + "/out.psd";
    QStringList args {dir + "/c.ppm"};
    // The layered file adds the random base and a 40x25 overlay placed at +30+20, so it runs past
    // neither edge.
    if (layered)
        args << "(" << dir + "/b.ppm" << "-set" << "label" << "Background" << ")"
             << "(" << dir + "/o.png" << "-set" << "page" << "+30+20" << "-set" << "label" << "Overlay" << ")";
    args << writeArgs << psdPath;
    const QString failed = runConvert(args);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));

    cPsd psd;
    QVERIFY(psd.LoadPsdFile(psdPath));
    QCOMPARE(psd.Width(), w);
    QCOMPARE(psd.Height(), h);
    QCOMPARE(int(psd.header().Mode), mode);
    QCOMPARE(int(psd.header().Depth), depth);
    QCOMPARE(int(psd.header().Compression), compression);
    const QImage pic = psd.picture();

    // ImageMagick's own reading of the composite, as raw samples.
    QByteArray samples;
    const QString colours = mode == 4 ? QStringLiteral("cmyk:-") : QStringLiteral("rgb:-");
    // Frame [0] is written as raw samples at the file's depth, one byte per 8 bits per sample, so
    // the size check must match w x h x channels x bytes.
    const QString read = runConvert({psdPath + "[0]", "-depth", QString::number(depth), colours}, &samples);
    QVERIFY2(read.isEmpty(), qPrintable(read));
    const int channels = mode == 4 ? 4 : 3, bytes = depth / 8;
    QCOMPARE(samples.size(), qsizetype(w) * h * channels * bytes);
    const auto *s = reinterpret_cast<const uchar *>(samples.constData());
    for (int i = 0; i < w * h; ++i) {
        auto sample = [&](int c) { return int(s[(i * channels + c) * bytes]); }; // high byte first
        QRgb expected;
        if (mode == 4) {
            // ImageMagick gives ink amounts; the file stores 255 - ink, which the reader adds.
            const int k = sample(3);
            // For example, an ImageMagick ink of 0 with black 0 gives 255 + 255 - 255 = 255,
            // white. Full black ink gives 0 for every channel.
            auto ink = [&](int c) { return qBound(0, (255 - sample(c)) + (255 - k) - 255, 255); };
            expected = qRgb(ink(0), ink(1), ink(2));
        } else {
            expected = qRgb(sample(0), sample(1), sample(2));
        }
        const QRgb got = pic.pixel(i % w, i / w);
        if (got != expected)
            QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4").arg(i % w).arg(i / w)
                                 .arg(got, 8, 16).arg(expected, 8, 16)));
    }
}

// The test class and its Q_OBJECT live in this .cpp, so the moc output is included after it.
QTEST_MAIN(tst_CPsd)
#include "tst_cpsd.moc"
