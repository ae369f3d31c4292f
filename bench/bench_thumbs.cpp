// MakeThumbBytes per picture file, single thread, with a 200 x 200 pixel box and a caption.
//   bench_thumbs [--repeat N] FILE...   median time of N warm calls per file (ms) and the bytes made
//   bench_thumbs --memory FILE          one call in a fresh process: the rise of peak resident memory
//                                       over what the process held before the call (KB)
//   bench_thumbs --make-tiff KIND FILE  writes an 11648 x 8736 TIFF of a medium-format camera: KIND
//                                       is tiled8, strips8, strips16 or cmyk (8-bit strips)
#include "imaging/modulevalues.h"
#include "imaging/modulexiezi.h"
#include "imaging/picdatamodule.h"
#include "../tests/common/bigtiff.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {
long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentRssKb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 200 * 15;
    PicDataModule::ThumbH = 200 * 15;
    ModuleXieZi::ThumbCaption = QStringLiteral("红烧肉 Braised pork");

    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args.first() == QLatin1String("--make-tiff")) {
        bigtiff::Kind k;
        if (args[1] == QLatin1String("tiled8"))
            k.tile = 256;
        else if (args[1] == QLatin1String("strips16"))
            k.bits = 16;
        else if (args[1] == QLatin1String("cmyk"))
            k.cmyk = true;
        else if (args[1] != QLatin1String("strips8"))
            return 2;
        return bigtiff::write(args[2], QSize(11648, 8736), k) ? 0 : 1;
    }
    int repeat = 3;
    bool memory = false;
    if (!args.isEmpty() && args.first() == QLatin1String("--memory")) {
        memory = true;
        args.removeFirst();
    }
    if (args.size() >= 2 && args.first() == QLatin1String("--repeat")) {
        repeat = std::max(1, args.at(1).toInt());
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_thumbs [--memory] [--repeat N] FILE... | --make-tiff KIND FILE\n");
        return 2;
    }

    Surface picShow, imgThumb, picBuf;
    // Start the text service and load the font before measuring.
    {
        Surface s;
        s.setPixelSize(QSize(40, 40));
        ModuleXieZi::DrawTextGdip(s, QStringLiteral("预热"), QStringLiteral("黑体"), 16,
                                  QStringLiteral("&HA0C0C0FF"), 0, 40, 0, 40);
    }

    if (memory) {
        const long before = std::max(peakRssKb(), currentRssKb());
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = PicDataModule::MakeThumbBytes(args.first(), picShow, imgThumb, picBuf);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const long peak = peakRssKb();
        std::printf("%s\t%.1f ms\tpeak rise %ld KB\tfile %lld KB\tthumb %lld bytes\n",
                    qPrintable(QFileInfo(args.first()).fileName()), ms, peak - before,
                    QFileInfo(args.first()).size() / 1024, (long long)bytes.size());
        return bytes.isEmpty() ? 1 : 0;
    }

    int failures = 0;
    for (const QString &file : args) {
        std::vector<double> times;
        QByteArray bytes = PicDataModule::MakeThumbBytes(file, picShow, imgThumb, picBuf); // warm-up
        for (int i = 0; i < repeat; ++i) {
            QElapsedTimer t;
            t.start();
            bytes = PicDataModule::MakeThumbBytes(file, picShow, imgThumb, picBuf);
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        if (bytes.isEmpty())
            ++failures;
        std::printf("%s\t%.1f ms\t%dx%d\t%lld bytes\n", qPrintable(QFileInfo(file).fileName()),
                    times[times.size() / 2], imgThumb.pixelWidth(), imgThumb.pixelHeight(),
                    (long long)bytes.size());
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
