// Page switch of the main window: ShowPage of a full 6 x 6 page from stored thumbnails of
// 200 x 200 and 1500 x 1500 pixels, in a 1600 x 1000 window on the offscreen platform.
// Prints the median and the worst of 100 switches: to a page whose pictures must be decoded (the
// fill alone and with the repaint), and between two pages shown before.
#include "imaging/thumbbag.h"
#include "platform/settingsstore.h"
#include "window/form1.h"
#include "window/showp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// A photograph-like thumbnail: smooth gradients with some grain, so the PNG is of a realistic size.
QByteArray thumb(int side, int seed)
{
    QImage img(side, side, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / side + seed * 40 + n) & 255, (y * 255 / side + n) & 255, ((x + y) * 128 / side + n) & 255);
        }
    }
    ThumbBag bag;
    bag.writeFloat(QStringLiteral("Width"), float(side * 15));
    bag.writeFloat(QStringLiteral("Height"), float(side * 15));
    bag.writePicture(QStringLiteral("Picture"), img);
    return bag.contents();
}

struct Figures
{
    double median;
    double worst;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

void run(Form1 &f, int side)
{
    std::vector<QByteArray> thumbs;
    qint64 bytes = 0;
    for (int i = 0; i < 6; ++i) {
        thumbs.push_back(thumb(side, i));
        bytes += thumbs.back().size();
    }
    PicList pics;
    for (int i = 0; i < 72; ++i) {
        PicRecord r;
        r.FileName = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        r.NewName = QStringLiteral("菜品%1").arg(i);
        r.Valid = QStringLiteral("1");
        r.Thumb = thumbs[std::size_t(i) % thumbs.size()];
        pics.append(r);
    }
    f.ws().Pics = pics;
    f.VScroll1->setValue(1);
    f.refreshList();
    QCoreApplication::processEvents();

    std::vector<double> fill, withPaint, warm;
    QElapsedTimer t;
    for (int i = 0; i < 100; ++i) {
        t.start();
        f.VScroll1->setValue(f.VScroll1->value() == 1 ? 2 : 1);
        warm.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    for (int i = 0; i < 100; ++i) {
        f.clearThumbCache();
        t.start();
        f.VScroll1->setValue(f.VScroll1->value() == 1 ? 2 : 1);
        fill.push_back(double(t.nsecsElapsed()) / 1e6);
        f.PictureBAN->repaint();
        withPaint.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // The decoding and fitting alone, one thread, for one page.
    t.start();
    for (int i = 0; i < 36; ++i)
        ShowP::renderThumb(thumbs[std::size_t(i) % thumbs.size()], f.ShowP1[0]->Picture1->size());
    const double decodeMs = double(t.nsecsElapsed()) / 1e6;
    std::printf("%4d px thumbnails: decoding and fitting 36 on one thread %.2f ms\n", side, decodeMs);
    const Figures a = figures(fill), b = figures(withPaint), c = figures(warm);
    std::printf("%4d px thumbnails (%lld KB stored each), page not shown recently: fill median %.2f ms, worst %.2f ms; "
                "with repaint median %.2f ms, worst %.2f ms\n",
                side, bytes / qint64(thumbs.size()) / 1024, a.median, a.worst, b.median, b.worst);
    std::printf("%4d px thumbnails, paging back and forth (fitted pictures kept): fill median %.2f ms, worst %.2f ms\n",
                side, c.median, c.worst);
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    platform::setSettingsFolder(dir.path());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/share")).toUtf8());
    platform::SaveSetting(QStringLiteral("With"), QStringLiteral("HanNum"), QStringLiteral("6"));
    platform::SaveSetting(QStringLiteral("With"), QStringLiteral("LieNum"), QStringLiteral("6"));
    Form1 f;
    f.setModifierQuery([] { return Qt::KeyboardModifiers(); });
    f.Form_Load(QStringList{QStringLiteral("Tavrinshel")});
    f.resize(1600, 1000);
    QCoreApplication::processEvents();
    std::printf("6 x 6 grid, cells of %d x %d pixels\n", f.ShowP1[0]->width(), f.ShowP1[0]->height());
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (const int side : {200, 1500})
        if (args.isEmpty() || args.contains(QString::number(side)))
            run(f, side);
    return 0;
}
