// The decode budget: its limits by machine, reservations that wait, a picture decoded alone, a
// refusal over the cap; and the estimates read from picture headers (real files).
#include "../workspace/hostilepictures.h"

#include "imaging/decodebudget.h"
#include "imaging/decodecost.h"

#include <QTemporaryDir>
#include <QtTest>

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

// A container is costed by the picture it holds, not by what its directory announces; a format whose
// real size cannot be read ahead is not costed at all (-1: not decoded).
void tst_DecodeBudget::containerEstimate_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("format"); // as Qt's reader names it (none for ICO)
    QTest::addColumn<QSize>("announced"); // the size the reader's header gives
    QTest::addColumn<QSize>("real");      // the size its decoder allocates; empty: not costed
    QTest::newRow("ICO announcing 256 holding a 10000 px PNG")
        << hostile::icoHolding(hostile::pngZeros(10000, 10000, 6)) << QByteArray() << QSize(256, 256)
        << QSize(10000, 10000);
    QTest::newRow("ICO announcing 32 holding a 640 px PNG")
        << hostile::icoHolding(hostile::pngZeros(640, 640, 2), 32) << QByteArray("ico") << QSize(32, 32)
        << QSize(640, 640);
    QTest::newRow("ICO holding a bitmap of 5000 px") << hostile::icoHolding(hostile::icoBitmap(5000, 5000, 1))
                                                     << QByteArray("ico") << QSize(256, 256) << QSize(5000, 5000);
    QTest::newRow("ICO holding a true 48 px bitmap") << hostile::icoHolding(hostile::icoBitmap(48, 48, 48), 48)
                                                     << QByteArray("ico") << QSize(48, 48) << QSize(48, 48);
    QTest::newRow("ICO cut after its directory") << hostile::icoHolding({}) << QByteArray("ico") << QSize(256, 256)
                                                 << QSize();
    QTest::newRow("GIF frame larger than its screen") << hostile::gifFrameLargerThanScreen(16, 9000)
                                                      << QByteArray() << QSize(16, 16) << QSize(9000, 9000);
    QTest::newRow("ICNS: not costed") << QByteArray("icns\0\0\0\x08", 8) << QByteArray("icns") << QSize(512, 512)
                                      << QSize();
    QTest::newRow("MNG: not costed") << QByteArray("\x8aMNG\r\n\x1a\n", 8) << QByteArray("mng") << QSize(64, 64)
                                     << QSize();
}

void tst_DecodeBudget::containerEstimate()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, format);
    QFETCH(QSize, announced);
    QFETCH(QSize, real);
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.jpg");
    QVERIFY(hostile::write(path, content));
    const QSize fitted(200, 200);
    const qint64 cost = DecodeCost::estimate(path, format, announced, QImage::Format_ARGB32, fitted);
    if (real.isEmpty()) {
        QCOMPARE(cost, qint64(-1));
        return;
    }
    const qint64 pixels = qint64(real.width()) * real.height();
    QVERIFY2(cost >= pixels * 4 && cost <= pixels * 16 + 4 * MB, qPrintable(QString::number(cost)));
}

QTEST_GUILESS_MAIN(tst_DecodeBudget)
#include "tst_decodebudget.moc"
