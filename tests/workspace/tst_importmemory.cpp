// The import of a folder that holds pictures far too large to decode whole, beside ordinary ones,
// under an address-space limit of 2 GB: no allocation fails, every ordinary picture gets its record
// with its thumbnail, and every other one gets its thumbnail or is named after the import (none is
// dropped without a word). Pictures of too much work (pixels, scans) are named whatever memory they would take.
#include "hostilepictures.h"
#include "picturefiles.h"
#include "recordingwindow.h"
#include "../common/addressspace.h"
#include "../common/bigtiff.h"

#include "imaging/decodebudget.h"
#include "imaging/thumbbag.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "workspace/parallelthumbs.h"
#include "workspace/picsmodule.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/resource.h>

namespace {

constexpr qint64 GB = 1024LL * 1024 * 1024;

// The process's address space limited to 2 GB, the decode budget's limits chosen again under it,
// until lift() or the end of the scope (the limits then chosen again without it). skipped() says
// why the limit cannot be tried here (the test skips); error() is the errno of a failed
// getrlimit or setrlimit (the test fails).
class AddressSpaceLimit
{
public:
    AddressSpaceLimit()
    {
        const qint64 inUse = addressSpaceInUse();
        if (inUse == 0 || inUse > GB) {
            m_skipped = QStringLiteral("the test process already holds too much address space for a 2 GB limit");
            return;
        }
        if (getrlimit(RLIMIT_AS, &m_saved) != 0) {
            m_error = errno;
            return;
        }
        rlimit limited = m_saved;
        limited.rlim_cur = rlim_t(2 * GB);
        if (m_saved.rlim_max != RLIM_INFINITY && m_saved.rlim_max < limited.rlim_cur) {
            m_skipped = QStringLiteral("the hard address-space limit is below 2 GB");
            return;
        }
        if (setrlimit(RLIMIT_AS, &limited) != 0) {
            m_error = errno;
            return;
        }
        m_set = true;
        DecodeBudget::setLimits({}); // chosen again under the limit
    }
    ~AddressSpaceLimit() { lift(); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    void lift()
    {
        if (!m_set)
            return;
        setrlimit(RLIMIT_AS, &m_saved);
        DecodeBudget::setLimits({});
        m_set = false;
    }
    QString skipped() const { return m_skipped; }
    int error() const { return m_error; }

private:
    rlimit m_saved {};
    bool m_set = false;
    int m_error = 0;
    QString m_skipped;
};

// A square raw PSD of side pixels whose few data bytes stand for a canvas far larger than the file.
bool writeBigPsd(const QString &path, int side)
{
    PsdFile psd;
    psd.columns = side;
    psd.rows = side;
    psd.compression = 0;
    psd.data = QByteArray(4096, '\x40');
    return psd.write(path);
}

} // namespace

class tst_ImportMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileFolderUnderAddressSpaceLimit();
    void iconBombAndStudioTiffUnderAddressSpaceLimit();
    void picturesOfTooMuchWorkAreNamed();

private:
    QTemporaryDir m_settings;
};

void tst_ImportMemory::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    testpics::standardThumbnails();
}

void tst_ImportMemory::hostileFolderUnderAddressSpaceLimit()
{
#ifdef TAV_ADDRESS_SANITIZER
    QSKIP("an address-space limit cannot hold the sanitizer's shadow memory");
#else
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    const QStringList ordinary = {"a_dish.jpg", "b_dish.tif", "c_dish.psd", "d_dish.jpg"};
    QVERIFY(testpics::jpeg(d + ordinary[0], 1));
    QVERIFY(testpics::tiff(d + ordinary[1], 2));
    QVERIFY(testpics::psd(d + ordinary[2], 3));
    QVERIFY(testpics::jpeg(d + ordinary[3], 4, QSize(1600, 1067)));
    // All named .jpg but the PSD: the decoders go by content.
    const QStringList others = {"e_baseline_30000.jpg", "f_progressive_20000.jpg", "g_webp_16383.jpg",
                                "h_png_rgb_12000.jpg", "i_png_grey_20000.jpg", "j_psd_30000.psd"};
    QVERIFY(hostile::write(d + others[0], hostile::jpegDcOnly(30000, 30000, false)));
    QVERIFY(hostile::write(d + others[1], hostile::jpegDcOnly(20000, 20000, true)));
    QVERIFY(hostile::write(d + others[2], hostile::webpSolid(16383, 16383)));
    QVERIFY(hostile::write(d + others[3], hostile::pngZeros(12000, 12000, 2)));
    QVERIFY(hostile::write(d + others[4], hostile::pngZeros(20000, 20000, 0)));
    QVERIFY(writeBigPsd(d + others[5], 30000));

    AddressSpaceLimit limit;
    if (!limit.skipped().isEmpty())
        QSKIP(qPrintable(limit.skipped()));
    QCOMPARE(limit.error(), 0);
    const DecodeBudget::Limits limits = DecodeBudget::limits();

    platform::ScriptedPrompter prompter;
    RecordingWindow window;
    WorkspaceContext ctx(window);
    ctx.ws.PicFolder = d;
    ParallelThumbs::setWorkerCount(0);
    PicSModule::ReadFolderPics(ctx, d);
    limit.lift();

    QVERIFY2(limits.cap < 2 * GB, "the cap stays within the limit");
    QMap<QString, QByteArray> thumbs;
    for (const PicRecord &r : std::as_const(ctx.ws.NewPics))
        thumbs.insert(r.FileName, r.Thumb);
    const QString named = prompter.messages().join(QLatin1Char('\n'));
    for (const QString &name : ordinary) {
        QVERIFY2(thumbs.contains(name), qPrintable(name));
        QVERIFY2(thumbs.value(name).size() >= 2, qPrintable(name));
        QVERIFY2(!named.contains(name), qPrintable(name));
    }
    for (const QString &name : others) {
        const bool got = thumbs.contains(name) && thumbs.value(name).size() >= 2;
        QVERIFY2(got != named.contains(name), qPrintable(name + ": a thumbnail, or named, and not both"));
    }
    // What a decode may hold whatever its size: these fit, the 20000 px progressive JPEG (1.2 GB of
    // coefficients) and the lossless WebP (two 1 GB pictures) cannot under this limit.
    for (const QString &name : {others[0], others[3], others[5]})
        QVERIFY2(thumbs.contains(name), qPrintable(name));
    for (const QString &name : {others[1], others[2]})
        QVERIFY2(named.contains(name), qPrintable(name + " in:\n" + named));
    QCOMPARE(DecodeBudget::heldNow(), qint64(0));
#endif
}

// An ICO named .jpg whose directory announces 256 x 256 but which holds a 12000 x 12000 PNG, and
// a 100 MP tiled TIFF of a medium-format camera, beside ordinary pictures, under an address-space
// limit of 2 GB: the TIFF and every ordinary picture get their thumbnails, the icon is named.
void tst_ImportMemory::iconBombAndStudioTiffUnderAddressSpaceLimit()
{
#ifdef TAV_ADDRESS_SANITIZER
    QSKIP("an address-space limit cannot hold the sanitizer's shadow memory");
#else
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    const QStringList ordinary = {"a_dish.jpg", "b_dish.tif", "c_dish.psd", "d_dish.jpg"};
    QVERIFY(testpics::jpeg(d + ordinary[0], 1));
    QVERIFY(testpics::tiff(d + ordinary[1], 2));
    QVERIFY(testpics::psd(d + ordinary[2], 3));
    QVERIFY(testpics::jpeg(d + ordinary[3], 4, QSize(1600, 1067)));
    const QString tiff = QStringLiteral("e_medium_format.tif"), bomb = QStringLiteral("f_icon.jpg");
    bigtiff::Kind tiled;
    tiled.tile = 256;
    QVERIFY(bigtiff::write(d + tiff, QSize(11648, 8736), tiled));
    QVERIFY(hostile::write(d + bomb, hostile::icoHolding(hostile::pngZeros(12000, 12000, 6))));

    AddressSpaceLimit limit;
    if (!limit.skipped().isEmpty())
        QSKIP(qPrintable(limit.skipped()));
    QCOMPARE(limit.error(), 0);

    platform::ScriptedPrompter prompter;
    RecordingWindow window;
    WorkspaceContext ctx(window);
    ctx.ws.PicFolder = d;
    ParallelThumbs::setWorkerCount(0);
    PicSModule::ReadFolderPics(ctx, d);
    limit.lift();

    QMap<QString, QByteArray> thumbs;
    for (const PicRecord &r : std::as_const(ctx.ws.NewPics))
        thumbs.insert(r.FileName, r.Thumb);
    const QString named = prompter.messages().join(QLatin1Char('\n'));
    for (const QString &name : ordinary + QStringList {tiff}) {
        QVERIFY2(thumbs.value(name).size() >= 2, qPrintable(name + " in:\n" + named));
        QVERIFY2(!named.contains(name), qPrintable(name));
    }
    QVERIFY(!thumbs.contains(bomb));
    QCOMPARE(prompter.messages(), QStringList {PicSModule::noRecordMessage({bomb}, {})});
    const QImage thumb = ThumbBag(thumbs.value(tiff)).readPicture(QStringLiteral("Picture"));
    QCOMPARE(thumb.size(), QSize(200, 150));
    QCOMPARE(DecodeBudget::heldNow(), qint64(0));
#endif
}

// Pictures that a decode could shrink in little memory but only with minutes of work, a few MB on
// disk each: a tiled TIFF of 200000 x 200000 whose tiles all point at the same bytes (its
// tile-by-tile reduction took a core for a minute and a half), a baseline JPEG of 40000 x 40000 and
// a PSD announcing as much, named as too large; a progressive JPEG of 2000 x 1500 in 14,000 scans
// (200 KB), named for its scans. Beside them ordinary pictures, and one of 150 scans, get their
// thumbnails.
void tst_ImportMemory::picturesOfTooMuchWorkAreNamed()
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    const QStringList ordinary = {"a_dish.jpg", "c_dish.tif", "e_dish.jpg", "h_scans_150.jpg"};
    QVERIFY(testpics::jpeg(d + ordinary[0], 1));
    QVERIFY(testpics::tiff(d + ordinary[1], 2));
    QVERIFY(testpics::jpeg(d + ordinary[2], 3, QSize(1600, 1067)));
    QVERIFY(hostile::write(d + ordinary[3], hostile::jpegManyScans(2000, 1500, 149)));
    const QStringList huge = {"b_tiles_200000.tif", "d_jpeg_40000.jpg", "f_psd_40000.psd"};
    const QStringList manyScans = {"g_scans_14000.jpg"};
    QVERIFY(hostile::write(d + manyScans[0], hostile::jpegManyScans(2000, 1500, 13999)));
    QVERIFY(hostile::write(d + huge[0], hostile::tiffSharedData(QSize(200000, 200000))));
    QVERIFY(hostile::write(d + huge[1], hostile::jpegDcOnly(40000, 40000, false)));
    QVERIFY(writeBigPsd(d + huge[2], 40000));

    platform::ScriptedPrompter prompter;
    RecordingWindow window;
    WorkspaceContext ctx(window);
    ctx.ws.PicFolder = d;
    ParallelThumbs::setWorkerCount(0);
    PicSModule::ReadFolderPics(ctx, d);

    QStringList got;
    for (const PicRecord &r : std::as_const(ctx.ws.NewPics)) {
        got << r.FileName;
        QVERIFY2(r.Thumb.size() >= 2, qPrintable(r.FileName));
    }
    QCOMPARE(got, ordinary);
    QCOMPARE(prompter.messages(), QStringList {PicSModule::noRecordMessage(huge, {}, {}, manyScans)});
    QCOMPARE(DecodeBudget::heldNow(), qint64(0));
}

QTEST_MAIN(tst_ImportMemory)
#include "tst_importmemory.moc"
