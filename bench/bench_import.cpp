// The import of a folder through the real PicSModule::ReadFolderPics, beside a floor of our own.
//   bench_import import FOLDER [--workers N] [--repeat R] [--box PX] [--list]
//       imports FOLDER R times (default 1) with N workers (0 = one per core) and a thumbnail box of
//       PX x PX pixels (default 200); prints files/s of the
//       best run, the records made, the longest gap between two events of the window thread (a 1 ms
//       timer runs during the import) and the peak resident memory of the process; with --list,
//       also the decode budget and, for each file, "thumbnail", "named" (left out and named after
//       the import, then why: "too large", "undecodable" or "not supported") or "failed" (left
//       out: no thumbnail could be built, and not named)
//   bench_import floor FOLDER [--workers N] [--repeat R] [--box PX] [--png]
//       the same files on N threads of our own: each file read once (whole up to the size the
//       import reads whole), the same bytes hashed (MD5, libcrypto) and, for a JPEG, decoded by
//       libjpeg at 1/8 scale or, for a box that needs more, at the scale the import decodes it at
//       (no thumbnail, no caption, no PNG): what an import cannot beat; with --png, also the
//       decoded picture encoded as the thumbnail's PNG is (the data file's own format), the one
//       step of a thumbnail no data file can do without
// Lines are "key<TAB>value" so that run_import_bench.sh can put runs side by side.
#include "imaging/decodebudget.h"
#include "imaging/modulevalues.h"
#include "imaging/modulexiezi.h"
#include "imaging/pngwriter.h"
#include "imaging/showpicmodule.h"
#include "records/filesz.h"
#include "records/md5.h"
#include "recordingwindow.h"
#include "workspace/parallelthumbs.h"
#include "platform/scriptedprompter.h"
#include "workspace/picsmodule.h"
#include "workspace/workspacecontext.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMap>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int workerThreads(int requested) { return requested > 0 ? requested : qMax(1, QThread::idealThreadCount()); }

int runImport(const QString &folder, int workers, int repeat, bool list, int box)
{
    platform::ScriptedPrompter prompter; // the names left out are kept, not shown
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = box * 15;
    PicDataModule::ThumbH = box * 15;
    ModuleXieZi::ThumbCaption = QStringLiteral("红烧肉 Braised pork");
    ParallelThumbs::setWorkerCount(workers);

    // Texts are kept but not looked at; ShowJDT hands control to the dispatcher as the real bar does.
    RecordingWindow window;
    window.onShowJDT = [](qint32, qint32) { QCoreApplication::processEvents(); };
    WorkspaceContext ctx(window);
    ctx.ws.PicFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const auto names = FileSZModule::ListFolderFiles(ctx.ws.PicFolder, FileSZModule::PictureExtensions);
    const qsizetype files = names ? names->size() : 0;

    QElapsedTimer sinceEvent;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceEvent.nsecsElapsed());
        sinceEvent.restart();
    });

    double best = 0;
    for (int r = 0; r < qMax(1, repeat); ++r) {
        longestGapNs = 0;
        ticker.start();
        sinceEvent.start();
        QElapsedTimer t;
        t.start();
        PicSModule::ReadFolderPics(ctx, ctx.ws.PicFolder);
        const double s = double(t.nsecsElapsed()) / 1e9;
        longestGapNs = std::max(longestGapNs, sinceEvent.nsecsElapsed());
        ticker.stop();
        best = std::max(best, double(files) / s);
        std::printf("run\t%d\t%.2f s\t%.1f files/s\tlongest event gap %.1f ms\n", r + 1, s, double(files) / s,
                    double(longestGapNs) / 1e6);
    }
    const qsizetype records = PicLists::isEmptyList(ctx.ws.NewPics) ? 0 : ctx.ws.NewPics.size();
    if (list) {
        const DecodeBudget::Limits l = DecodeBudget::limits();
        std::printf("budget_mb\t%lld\ncap_mb\t%lld\n", (long long)(l.budget >> 20), (long long)(l.cap >> 20));
        QSet<QString> made;
        for (const PicRecord &r : std::as_const(ctx.ws.NewPics))
            if (r.Thumb.size() >= 2)
                made.insert(r.FileName);
        // The message names the files of each kind under its own heading, one a line.
        QMap<QString, const char *> why;
        const QList<QPair<QString, const char *>> headings = {{PicSModule::tooLargeMessage({}), "too large"},
                                                              {PicSModule::undecodableMessage({}), "undecodable"},
                                                              {PicSModule::notSupportedMessage({}), "not supported"},
                                                              {PicSModule::tooManyScansMessage({}), "too many scans"}};
        for (const QString &message : prompter.messages()) {
            const char *kind = "";
            for (const QString &line : message.split(QLatin1Char('\n'))) {
                for (const auto &h : headings)
                    if (line == h.first)
                        kind = h.second;
                if (*kind)
                    why.insert(line, kind);
            }
        }
        const QString named = prompter.messages().join(QLatin1Char('\n'));
        for (const QString &name : names ? *names : QStringList()) {
            const char *what = made.contains(name) ? "thumbnail" : named.contains(name) ? "named" : "failed";
            std::printf("file\t%s\t%s\t%s\n", what, qPrintable(name), why.value(name, ""));
        }
    }
    std::printf("workers\t%d\nfiles\t%lld\nrecords\t%lld\nfiles_per_s\t%.2f\nlongest_gap_ms\t%.1f\npeak_rss_mb\t%.0f\n"
                "budget_waits\t%llu\n",
                ParallelThumbs::workerCount(), (long long)files, (long long)records, best,
                double(longestGapNs) / 1e6, double(peakRssKb()) / 1024.0,
                (unsigned long long)DecodeBudget::waitsSoFar());
    return records > 0 ? 0 : 1;
}

// One read of the file feeding its MD5 and, for a JPEG, its decode at the scale the import
// decodes it at for a box of box x box pixels (at least 1/8); true when it went through.
bool floorFile(const QString &path, int box, bool png, WINMD5::DigestingReader &file)
{
    if (!file.openFile(path))
        return false;
    if (FileSZModule::IsExtInList(path, QStringLiteral(".jpg;.jpeg"))) {
        QBuffer inMemory;
        QImageReader reader(file.forDecoder(inMemory));
        const QSize size = reader.size();
        if (!size.isValid())
            return false;
        // At most an eighth a side, so libjpeg always decodes at 1/8 (a size rounded up would ask for
        // more than an eighth of a side not divisible by 8, and get a 1/4 decode); a larger box
        // asks for the import's fitted size, which libjpeg reaches at its next scale.
        QSize scaled(qMax(1, size.width() / 8), qMax(1, size.height() / 8));
        if (const auto fitted = ShowPicModule::fitSize(size.width(), size.height(), box, box);
            fitted && fitted->width() > scaled.width() && fitted->width() < size.width())
            scaled = *fitted;
        reader.setScaledSize(scaled);
        const QImage picture = reader.read();
        if (picture.isNull())
            return false;
        if (png && !PngWriter::encodeRgb32(picture.convertToFormat(QImage::Format_RGB32)))
            return false;
    }
    return file.finish().has_value();
}

int runFloor(const QString &folder, int workers, int repeat, int box, bool png)
{
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const auto names = FileSZModule::ListFolderFiles(dir, FileSZModule::PictureExtensions);
    if (!names || names->first().isEmpty())
        return 1;
    const int threads = workerThreads(workers);
    double best = 0;
    int failed = 0;
    for (int r = 0; r < qMax(1, repeat); ++r) {
        std::atomic<qsizetype> next {0};
        std::atomic<int> bad {0};
        QElapsedTimer t;
        t.start();
        std::vector<std::thread> pool;
        for (int k = 0; k < threads; ++k)
            pool.emplace_back([&] {
                WINMD5::DigestingReader file;
                file.setWholeFileLimit(ParallelThumbs::ReadWholeLimit);
                for (qsizetype i; (i = next++) < names->size();)
                    if (!floorFile(dir + names->at(i), box, png, file))
                        ++bad;
            });
        for (std::thread &th : pool)
            th.join();
        const double s = double(t.nsecsElapsed()) / 1e9;
        best = std::max(best, double(names->size()) / s);
        failed = bad;
        std::printf("run\t%d\t%.2f s\t%.1f files/s\n", r + 1, s, double(names->size()) / s);
    }
    std::printf("workers\t%d\nfiles\t%lld\nfailed\t%d\nfiles_per_s\t%.2f\npeak_rss_mb\t%.0f\n", threads,
                (long long)names->size(), failed, best, double(peakRssKb()) / 1024.0);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    args.removeAll(QStringLiteral("--list"));
    const bool png = args.removeAll(QStringLiteral("--png")) > 0;
    int workers = 0, repeat = 1, box = 200;
    const bool list = app.arguments().contains(QStringLiteral("--list"));
    for (int i = 0; i + 1 < args.size();) {
        if (args[i] == QLatin1String("--workers") || args[i] == QLatin1String("--repeat")
            || args[i] == QLatin1String("--box")) {
            (args[i] == QLatin1String("--workers") ? workers : args[i] == QLatin1String("--repeat") ? repeat : box) =
                args[i + 1].toInt();
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    if (args.size() != 2 || (args[0] != QLatin1String("import") && args[0] != QLatin1String("floor"))) {
        std::fprintf(stderr, "usage: bench_import import|floor FOLDER [--workers N] [--repeat R] [--box PX] [--list] [--png]\n");
        return 2;
    }
    box = qBound(50, box, 1500);
    return args[0] == QLatin1String("import") ? runImport(args[1], workers, repeat, list, box)
                                              : runFloor(args[1], workers, repeat, box, png);
}
