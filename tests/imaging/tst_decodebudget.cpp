// The decode budget: its limits by machine, reservations that wait, a picture decoded alone, a
// refusal over the cap; and the estimates read from picture headers (real files).
#include "../workspace/hostilepictures.h"

#include "imaging/decodebudget.h"
#include "imaging/decodecost.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <atomic>
#include <thread>

namespace {
constexpr qint64 MB = 1024 * 1024;
constexpr qint64 GB = 1024 * MB;
} // namespace

class tst_DecodeBudget : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DecodeBudget::setLimits({}); }
    void limitsByMachine_data();
    void limitsByMachine();
    void waitsUntilItFits();
    void largerThanBudgetIsDecodedAlone();
    void overTheCapIsRefused();
    void tooMuchWorkIsRefused_data();
    void tooMuchWorkIsRefused();
    void jpegScansCounted();
    void jpegEstimate_data();
    void jpegEstimate();
    void pngEstimate();
    void containerEstimate_data();
    void containerEstimate();
};

void tst_DecodeBudget::limitsByMachine_data()
{
    QTest::addColumn<qint64>("physical");
    QTest::addColumn<qint64>("addressSpaceFree");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<qint64>("cap");
    QTest::newRow("24 GB, no limit: the ceiling") << 24 * GB << qint64(-1) << 1 * GB << 1280 * MB;
    QTest::newRow("4 GB: decoded alone up to 1 GB") << 4 * GB << qint64(-1) << 512 * MB << 1 * GB;
    QTest::newRow("2 GB: a quarter of it") << 2 * GB << qint64(-1) << 256 * MB << 512 * MB;
    QTest::newRow("256 MB: the floor") << 256 * MB << qint64(-1) << 64 * MB << 80 * MB;
    QTest::newRow("24 GB under a limit with 1 GB free") << 24 * GB << 1 * GB << 512 * MB << 512 * MB;
    QTest::newRow("24 GB under a limit with 4 GB free") << 24 * GB << 4 * GB << 1 * GB << 1280 * MB;
}

void tst_DecodeBudget::limitsByMachine()
{
    QFETCH(qint64, physical);
    QFETCH(qint64, addressSpaceFree);
    QFETCH(qint64, budget);
    QFETCH(qint64, cap);
    const DecodeBudget::Limits l = DecodeBudget::chooseLimits(physical, addressSpaceFree);
    QCOMPARE(l.budget, budget);
    QCOMPARE(l.cap, cap);
}

void tst_DecodeBudget::waitsUntilItFits()
{
    DecodeBudget::setLimits({100, 150});
    DecodeBudget::Hold first = DecodeBudget::reserve(60);
    QVERIFY(first.granted());
    std::atomic<bool> got {false};
    std::thread other([&] {
        const DecodeBudget::Hold second = DecodeBudget::reserve(60);
        got = second.granted();
    });
    QTest::qWait(100);
    QVERIFY(!got); // 60 + 60 do not fit in 100
    first.release();
    other.join();
    QVERIFY(got);
    QCOMPARE(DecodeBudget::heldNow(), qint64(0));
}

void tst_DecodeBudget::largerThanBudgetIsDecodedAlone()
{
    DecodeBudget::setLimits({100, 150});
    DecodeBudget::Hold small = DecodeBudget::reserve(10);
    std::atomic<int> stage {0};
    std::thread big([&] {
        DecodeBudget::Hold h = DecodeBudget::reserve(140);
        stage = h.granted() ? 1 : -1;
        while (stage == 1)
            std::this_thread::yield();
    });
    QTest::qWait(100);
    QCOMPARE(stage.load(), 0); // waits for the small one to end
    small.release();
    QTRY_COMPARE(stage.load(), 1);
    QCOMPARE(DecodeBudget::heldNow(), qint64(140));
    // Nothing else is granted while it is held, however small.
    std::atomic<bool> got {false};
    std::thread after([&] { got = DecodeBudget::reserve(1).granted(); });
    QTest::qWait(100);
    QVERIFY(!got);
    stage = 2;
    big.join();
    after.join();
    QVERIFY(got);
}

void tst_DecodeBudget::overTheCapIsRefused()
{
    DecodeBudget::setLimits({100, 150});
    const quint64 before = DecodeBudget::refusalsOnThisThread();
    const DecodeBudget::Hold h = DecodeBudget::reserve(151);
    QVERIFY(!h.granted());
    QCOMPARE(DecodeBudget::refusalsOnThisThread(), before + 1);
    QCOMPARE(DecodeBudget::heldNow(), qint64(0));
    QVERIFY(DecodeBudget::reserve(150).granted());
}

void tst_DecodeBudget::tooMuchWorkIsRefused_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("scans");
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<bool>("forScans"); // refused for its scans' work, not its pixels
    QTest::newRow("100 MP medium format") << QSize(11648, 8736) << 1 << true << false;
    QTest::newRow("20000 x 20000 progressive JPEG") << QSize(20000, 20000) << 10 << true << false;
    QTest::newRow("pixels at the limit") << QSize(40000, 25000) << 1 << true << false;
    QTest::newRow("one row more") << QSize(40000, 25001) << 1 << false << false;
    QTest::newRow("JPEG's largest") << QSize(65535, 65535) << 1 << false << false;
    QTest::newRow("200000 x 200000 TIFF") << QSize(200000, 200000) << 1 << false << false;
    QTest::newRow("a long thin strip") << QSize(2000000000, 1) << 1 << false << false;
    QTest::newRow("scans at the limit") << QSize(20000, 20000) << 100 << true << false;
    QTest::newRow("one scan more") << QSize(20000, 20000) << 101 << false << true;
    QTest::newRow("640 x 480 of 110 scans") << QSize(640, 480) << 110 << true << false;
    QTest::newRow("640 x 480 of 130000 scans") << QSize(640, 480) << 130000 << true << false;
    QTest::newRow("640 x 480 of 140000 scans") << QSize(640, 480) << 140000 << false << true;
    QTest::newRow("4000 x 3000 of 3334 scans") << QSize(4000, 3000) << 3334 << false << true;
    QTest::newRow("one pixel, as many scans as an int counts")
        << QSize(1, 1) << std::numeric_limits<int>::max() << true << false;
    QTest::newRow("pixels over the limit and many scans: the pixels count")
        << QSize(40000, 25001) << 1000 << false << false;
}

// Work, not only memory: a picture of more pixels than any studio picture is refused whatever it
// would hold, and the refusal is counted as one for want of memory is; a JPEG whose scans times
// pixels are too much work is refused too, counted apart (it is not too large: a small picture
// of a great many scans is refused, a large one of a few is not).
void tst_DecodeBudget::tooMuchWorkIsRefused()
{
    QFETCH(QSize, size);
    QFETCH(int, scans);
    QFETCH(bool, admitted);
    QFETCH(bool, forScans);
    const quint64 before = DecodeBudget::refusalsOnThisThread();
    const quint64 scansBefore = DecodeBudget::scanRefusalsOnThisThread();
    QCOMPARE(DecodeBudget::admitsWork(size, scans), admitted);
    QCOMPARE(DecodeBudget::refusalsOnThisThread(), before + (admitted || forScans ? 0 : 1));
    QCOMPARE(DecodeBudget::scanRefusalsOnThisThread(), scansBefore + (forScans ? 1 : 0));
}

// The scans of a progressive JPEG are counted to its end (each a pass over the coefficients);
// a baseline file is one pass whatever follows its scan.
void tst_DecodeBudget::jpegScansCounted()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("scans.jpg");
    for (int extra : {0, 9, 150}) {
        QVERIFY(hostile::write(path, hostile::jpegManyScans(2000, 1500, extra)));
        const auto frame = DecodeCost::readJpegFrame(path);
        QVERIFY(frame);
        QCOMPARE(frame->scans, 1 + extra);
        const auto work = DecodeCost::work(path, "jpeg", QSize(2000, 1500));
        QVERIFY(work);
        QCOMPARE(work->scans, 1 + extra);
    }
    QVERIFY(hostile::write(path, hostile::jpegDcOnly(2000, 1500, false)));
    QCOMPARE(DecodeCost::readJpegFrame(path)->scans, 1);
    // Decoded, the 10-scan file draws its picture: the scans are valid ones.
    QVERIFY(hostile::write(path, hostile::jpegManyScans(2000, 1500, 9)));
    QImageReader reader(path);
    reader.setScaledSize(QSize(200, 150));
    QCOMPARE(reader.read().size(), QSize(200, 150));
}

void tst_DecodeBudget::jpegEstimate_data()
{
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<qint64>("atLeast");
    QTest::addColumn<qint64>("atMost");
    // 20000 x 20000 at 1/8: 2500 x 2500 x 4 bytes; progressive adds 1.2e9 bytes of coefficients.
    QTest::newRow("baseline") << false << qint64(25000000) << qint64(50000000);
    QTest::newRow("progressive") << true << qint64(1225000000) << qint64(1260000000);
}

void tst_DecodeBudget::jpegEstimate()
{
    QFETCH(bool, progressive);
    QFETCH(qint64, atLeast);
    QFETCH(qint64, atMost);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.jpg");
    QVERIFY(hostile::write(path, hostile::jpegDcOnly(20000, 20000, progressive)));
    const auto frame = DecodeCost::readJpegFrame(path);
    QVERIFY(frame);
    QCOMPARE(frame->size, QSize(20000, 20000));
    QCOMPARE(frame->progressive, progressive);
    QCOMPARE(frame->hMax, 2);
    const qint64 cost = DecodeCost::jpegCost(*frame, QSize(200, 200));
    QVERIFY2(cost >= atLeast && cost <= atMost, qPrintable(QString::number(cost)));
}

// An 8-bit RGB PNG is reduced row by row; a grey one is decoded whole.
void tst_DecodeBudget::pngEstimate()
{
    QTemporaryDir dir;
    QVERIFY(hostile::write(dir.filePath("rgb.png"), hostile::pngZeros(4000, 4000, 2)));
    QVERIFY(hostile::write(dir.filePath("grey.png"), hostile::pngZeros(4000, 4000, 0)));
    const auto rgb = DecodeCost::readPngHeader(dir.filePath("rgb.png"));
    const auto grey = DecodeCost::readPngHeader(dir.filePath("grey.png"));
    QVERIFY(rgb && grey);
    QVERIFY(DecodeCost::pngCost(*rgb, QImage::Format_RGB32, QSize(200, 200)) < 8 * MB);
    QVERIFY(DecodeCost::pngCost(*grey, QImage::Format_Grayscale8, QSize(200, 200)) > 4000LL * 4000 * 6);
    QVERIFY(!DecodeCost::readPngHeader(dir.filePath("missing.png")));
}

// A container is costed, and its pixels counted, by the picture it holds, not by what its directory
// announces; a format whose real size cannot be read ahead is not read at all, and a container
// that does not parse is not costed (neither is decoded).
void tst_DecodeBudget::containerEstimate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("format"); // as Qt's reader names it (none for ICO)
    QTest::addColumn<QSize>("announced"); // the size the reader's header gives
    QTest::addColumn<QSize>("real");      // the size its decoder allocates; empty: not costed
    QTest::addColumn<qint64>("notCosted"); // the estimate when real is empty
    QTest::newRow("ICO announcing 256 holding a 10000 px PNG")
        << hostile::icoHolding(hostile::pngZeros(10000, 10000, 6)) << QByteArray() << QSize(256, 256)
        << QSize(10000, 10000) << qint64(0);
    QTest::newRow("ICO announcing 32 holding a 640 px PNG")
        << hostile::icoHolding(hostile::pngZeros(640, 640, 2), 32) << QByteArray("ico") << QSize(32, 32)
        << QSize(640, 640) << qint64(0);
    QTest::newRow("ICO holding a bitmap of 5000 px") << hostile::icoHolding(hostile::icoBitmap(5000, 5000, 1))
                                                     << QByteArray("ico") << QSize(256, 256) << QSize(5000, 5000) << qint64(0);
    QTest::newRow("ICO holding a true 48 px bitmap") << hostile::icoHolding(hostile::icoBitmap(48, 48, 48), 48)
                                                     << QByteArray("ico") << QSize(48, 48) << QSize(48, 48) << qint64(0);
    QTest::newRow("ICO cut after its directory") << hostile::icoHolding({}) << QByteArray("ico") << QSize(256, 256)
                                                 << QSize() << DecodeCost::Unknown;
    QTest::newRow("GIF screen of 65535 x 65535") << hostile::gifFrameLargerThanScreen(65535, 16) << QByteArray("gif")
                                                 << QSize(65535, 65535) << QSize(65535, 65535) << qint64(0);
    QTest::newRow("GIF frame larger than its screen") << hostile::gifFrameLargerThanScreen(16, 9000)
                                                      << QByteArray() << QSize(16, 16) << QSize(9000, 9000) << qint64(0);
    QTest::newRow("ICNS: not read") << QByteArray("icns\0\0\0\x08", 8) << QByteArray("icns") << QSize(512, 512)
                                      << QSize() << DecodeCost::NotRead;
    QTest::newRow("MNG: not read") << QByteArray("\x8aMNG\r\n\x1a\n", 8) << QByteArray("mng") << QSize(64, 64)
                                     << QSize() << DecodeCost::NotRead;
}

void tst_DecodeBudget::containerEstimate()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, format);
    QFETCH(QSize, announced);
    QFETCH(QSize, real);
    QFETCH(qint64, notCosted);
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.jpg");
    QVERIFY(hostile::write(path, content));
    const QSize fitted(200, 200);
    const qint64 cost = DecodeCost::estimate(path, format, announced, QImage::Format_ARGB32, fitted);
    if (real.isEmpty()) {
        QCOMPARE(cost, notCosted);
        return;
    }
    const auto work = DecodeCost::work(path, format, announced);
    QVERIFY(work);
    QCOMPARE(work->size, real);
    const qint64 pixels = qint64(real.width()) * real.height();
    QVERIFY2(cost >= pixels * 4 && cost <= pixels * 16 + 4 * MB, qPrintable(QString::number(cost)));
}

QTEST_GUILESS_MAIN(tst_DecodeBudget)
#include "tst_decodebudget.moc"
