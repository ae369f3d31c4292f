// How the workspace's costs grow with the number of records, and what its lists hold in memory.
//   bench_workspace numbering [N ...]
//       the duplicate numbering of the renaming and the export over N records (default 2,000,
//       10,000 and 50,000): all names equal, all distinct, and every name twice with digits at
//       the end (numbered names meeting names already there); with an event turn per record, as
//       the progress bar gives, and without. The results are checked: against the pairwise rule
//       itself up to 10,000 records, against what that rule gives equal names beyond.
//   bench_workspace scale [N] [FOLDER]
//       N records (default 50,000) with thumbnails of their own (about 30 KB each) in a data file
//       in FOLDER (the system's temporary folder by default): save, open, a search that finds every
//       record and its return, a search that finds one and its return
//   bench_workspace memory FILE
//       opens the data file FILE as the program does, then searches (every record, then a few),
//       types a name into a hit and returns; the resident memory after each step beside the
//       memory of the open
//   bench_workspace thumbs FILE
//       the pictures of the thumbnails in the data file FILE encoded again by the PNG writer the
//       thumbnails use and by Qt's PNG writer at the fast level used before it: time per picture
//       and bytes, and whether both decode to the same pixels
//   bench_workspace import FOLDER
//       opens FOLDER, which holds no data file, as the program does (the import on all cores, then
//       the data file written); the peak resident memory and the size of the data file written.
//       Run "memory FOLDER/Photodata.qbz" afterwards for the memory of opening that file.
// Lines are "key<TAB>value" where a script may read them.
#include "syntheticphoto.h"
#include "imaging/modulevalues.h"
#include "imaging/modulexiezi.h"
#include "imaging/pngwriter.h"
#include "imaging/thumbbag.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "recordingwindow.h"
#include "workspace/opencommands.h"
#include "workspace/renamecommands.h"
#include "workspace/searchcommands.h"
#include "workspace/workspacecontext.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// VmRSS and VmHWM (peak) of this process, in MB.
struct Rss
{
    double now = 0;
    double peak = 0;
};

Rss rss()
{
    Rss r;
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            r.now = parts[1].toDouble() / 1024.0;
        else if (parts[0] == "VmHWM:")
            r.peak = parts[1].toDouble() / 1024.0;
    }
    return r;
}

// ---------------------------------------------------------------- numbering

// The rule as written: for each i, every other taking-part j of the same name is numbered.
void pairwise(QStringList &names)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qsizetype j = 0; j < names.size(); ++j)
            if (j != i && names[j] == names[i])
                names[j] = RenameCommands::NextNumberedName(names[j]);
}

QStringList namesFor(const QString &kind, int n)
{
    QStringList names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (kind == QLatin1String("equal"))
            names << QStringLiteral("红烧肉");
        else if (kind == QLatin1String("distinct"))
            names << QStringLiteral("菜品%1号").arg(i);
        else
            names << QStringLiteral("菜品%1").arg(i / 2); // twice each; Dish1 numbered meets Dish1
    }
    return names;
}

int runNumbering(const QList<int> &sizes)
{
    std::printf("Duplicate numbering (ms); every record takes part\n");
    std::printf("  %8s  %-9s %12s %14s  %s\n", "records", "names", "with events", "without events", "result");
    bool allRight = true;
    for (const int n : sizes) {
        for (const QString &kind : {QStringLiteral("equal"), QStringLiteral("distinct"), QStringLiteral("twice")}) {
            const QStringList names = namesFor(kind, n);
            RecordingWindow win;
            WorkspaceContext ctx(win);
            ctx.ws.Pics.clear();
            for (const QString &name : names) {
                PicRecord r;
                r.FileName = name + QStringLiteral(".jpg");
                r.NewName = name;
                r.Valid = QStringLiteral("1");
                ctx.ws.Pics << r;
            }
            const PicList before = ctx.ws.Pics;
            double times[2] = {0, 0};
            for (int pass = 0; pass < 2; ++pass) {
                ctx.ws.Pics = before;
                win.progress.clear();
                win.captions.clear();
                win.onShowJDT = pass == 0 ? std::function<void(qint32, qint32)>(
                                                [](qint32, qint32) { QCoreApplication::processEvents(); })
                                          : std::function<void(qint32, qint32)>();
                QElapsedTimer t;
                t.start();
                RenameCommands::NumberDuplicateNames(ctx);
                times[pass] = ms(t);
            }
            QStringList got;
            for (const PicRecord &r : std::as_const(ctx.ws.Pics))
                got << r.NewName;
            QString check;
            if (n <= 10000) {
                QStringList expected = names;
                pairwise(expected);
                check = got == expected ? QStringLiteral("as the pairwise rule") : QStringLiteral("DIFFERS from the pairwise rule");
                allRight = allRight && got == expected;
            } else if (kind == QLatin1String("equal")) {
                // The pairwise rule gives the k-th of equal names the number k.
                bool same = got.first() == names.first();
                for (int k = 1; k < n && same; ++k)
                    same = got[k] == names[k] + QString::number(k);
                check = same ? QStringLiteral("name, name1 ... name%1 as the pairwise rule").arg(n - 1)
                             : QStringLiteral("DIFFERS from the pairwise rule");
                allRight = allRight && same;
            } else {
                check = QStringLiteral("%1 distinct names").arg(QSet<QString>(got.cbegin(), got.cend()).size());
            }
            std::printf("  %8d  %-9s %12.1f %14.1f  %s\n", n, qPrintable(kind), times[0], times[1], qPrintable(check));
        }
    }
    return allRight ? 0 : 1;
}

// ---------------------------------------------------------------- scale

int runScale(int n, const QString &where)
{
    QTemporaryDir tmp(where.isEmpty() ? QString() : where + QStringLiteral("/bench_workspace_XXXXXX"));
    platform::setSettingsFolder(tmp.path() + QStringLiteral("/settings"));
    const QString folder = tmp.path() + QStringLiteral("/pics/");
    QDir().mkpath(folder);
    platform::ScriptedPrompter prompter;

    QVector<QByteArray> thumbs;
    for (int i = 0; i < 64; ++i)
        thumbs << thumbBytes(syntheticPhoto(i, 133, 3));
    RecordingWindow win;
    WorkspaceContext ctx(win);
    ctx.ws.PicFolder = folder;
    ctx.ws.Pics.clear();
    qint64 thumbTotal = 0;
    for (int i = 0; i < n; ++i) {
        PicRecord r;
        r.SeqNo = i;
        r.FileName = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        r.NewName = QStringLiteral("菜品%1").arg(i);
        r.Valid = QStringLiteral("1");
        r.Folder = folder;
        r.FileMD5 = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
        const QByteArray &t = thumbs[i % thumbs.size()];
        r.Thumb = QByteArray(t.constData(), t.size()); // a buffer of its own, as a loaded record has
        thumbTotal += r.Thumb.size();
        ctx.ws.Pics << r;
    }
    ctx.ws.Pics[0].Index = n - 1;
    std::printf("%d records, thumbnails %.1f KB on average\n", n, double(thumbTotal) / n / 1024.0);

    QElapsedTimer t;
    t.start();
    SaveSZModule::SavePicData(ctx.ws);
    const double save = ms(t);
    const double size = double(QFileInfo(ctx.ws.dataFilePath()).size()) / 1048576.0;
    std::printf("save\t%.0f ms (%.0f MB, written and synced to disk)\n", save, size);

    WorkspaceContext opened(win);
    opened.ws.PicFolder = folder;
    t.restart();
    OpenCommands::OpenPath(opened, folder);
    std::printf("open\t%.0f ms (%lld records)\n", ms(t), (long long)opened.ws.Pics.size());

    for (const QString &text : {QStringLiteral("IMG"), QStringLiteral("IMG_00042")}) {
        t.restart();
        SearchCommands::CommandSS_Click(opened, text);
        const double search = ms(t);
        const qsizetype hits = opened.ws.Pics.size();
        t.restart();
        SearchCommands::CommandFH_Click(opened);
        std::printf("search \"%s\"\t%.0f ms (%lld hits), return %.0f ms\n", qPrintable(text), search,
                    (long long)hits, ms(t));
    }
    return opened.ws.Pics.size() == n ? 0 : 1;
}

// ---------------------------------------------------------------- memory

void step(const char *what, const Rss &base)
{
    const Rss r = rss();
    std::printf("%-44s resident %7.0f MB (%.2fx the open), peak %7.0f MB (%.2fx)\n", what, r.now, r.now / base.now,
                r.peak, r.peak / base.peak);
}

int runMemory(const QString &file)
{
    const QFileInfo fi(file);
    if (!fi.isFile())
        return 2;
    platform::ScriptedPrompter prompter;
    RecordingWindow win;
    WorkspaceContext ctx(win);
    OpenCommands::OpenPath(ctx, fi.absoluteFilePath());
    const Rss base = rss();
    std::printf("data file\t%.0f MB, %lld records\n", double(fi.size()) / 1048576.0, (long long)ctx.ws.Pics.size());
    std::printf("open_rss_mb\t%.0f\nopen_peak_mb\t%.0f\n", base.now, base.peak);
    step("opened from its file", base);
    // A text every record's name holds ("." of the extension), then a few.
    SearchCommands::CommandSS_Click(ctx, QStringLiteral("."));
    step("search finding every record", base);
    SearchCommands::CommandFH_Click(ctx);
    step("  and return", base);
    SearchCommands::CommandSS_Click(ctx, QStringLiteral("1"));
    if (ctx.ws.Searching)
        ctx.ws.Pics[0].NewName = QStringLiteral("红烧肉");
    step("search finding some, a name typed into a hit", base);
    SearchCommands::CommandFH_Click(ctx);
    const Rss end = rss();
    step("  and return", base);
    std::printf("after_search_rss_ratio\t%.2f\nafter_search_peak_ratio\t%.2f\n", end.now / base.now,
                end.peak / base.peak);
    return 0;
}

// ---------------------------------------------------------------- import

int runImport(const QString &folder)
{
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 200 * 15;
    PicDataModule::ThumbH = 200 * 15;
    ModuleXieZi::ThumbCaption = QStringLiteral("红烧肉 Braised pork");
    platform::ScriptedPrompter prompter;
    RecordingWindow win;
    win.onShowJDT = [](qint32, qint32) { QCoreApplication::processEvents(); };
    WorkspaceContext ctx(win);
    const QString dir = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    if (QFileInfo::exists(dir + ctx.ws.DataFileName)) {
        std::fprintf(stderr, "%s already holds %s: it would be opened, not imported\n", qPrintable(dir),
                     qPrintable(ctx.ws.DataFileName));
        return 2;
    }
    QElapsedTimer t;
    t.start();
    OpenCommands::OpenPath(ctx, dir);
    const double s = double(t.nsecsElapsed()) / 1e9;
    const Rss r = rss();
    const double size = double(QFileInfo(dir + ctx.ws.DataFileName).size()) / 1048576.0;
    std::printf("records\t%lld\nseconds\t%.1f\ndata_file_mb\t%.0f\nimport_rss_mb\t%.0f\nimport_peak_mb\t%.0f\n",
                (long long)ctx.ws.Pics.size(), s, size, r.now, r.peak);
    return 0;
}

// ---------------------------------------------------------------- thumbs

int runThumbs(const QString &file)
{
    platform::ScriptedPrompter prompter;
    RecordingWindow win;
    WorkspaceContext ctx(win);
    OpenCommands::OpenPath(ctx, QFileInfo(file).absoluteFilePath());
    QList<QImage> pictures;
    for (const PicRecord &r : std::as_const(ctx.ws.Pics)) {
        const QImage img = ThumbBag(r.Thumb).readPicture(QStringLiteral("Picture"));
        if (!img.isNull())
            pictures << img;
    }
    if (pictures.isEmpty())
        return 1;
    qint64 fastBytes = 0, qtBytes = 0;
    int differing = 0;
    QElapsedTimer t;
    t.start();
    QList<QByteArray> fast;
    for (const QImage &img : std::as_const(pictures)) {
        fast << PngWriter::encodeRgb32(img).value_or(QByteArray());
        fastBytes += fast.last().size();
    }
    const double fastMs = ms(t) / double(pictures.size());
    t.restart();
    for (const QImage &img : std::as_const(pictures)) {
        QByteArray data;
        QBuffer b(&data);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "png");
        w.setQuality(80);
        w.write(img);
        qtBytes += data.size();
    }
    const double qtMs = ms(t) / double(pictures.size());
    for (qsizetype i = 0; i < pictures.size(); ++i)
        if (QImage::fromData(fast[i], "PNG") != pictures[i])
            ++differing;
    std::printf("%lld pictures, %dx%d and the like\n", (long long)pictures.size(), pictures[0].width(),
                pictures[0].height());
    std::printf("thumbnail PNG writer\t%.3f ms a picture, %.1f KB on average\n", fastMs,
                double(fastBytes) / 1024.0 / double(pictures.size()));
    std::printf("Qt's PNG writer (fast level)\t%.3f ms a picture, %.1f KB on average\n", qtMs,
                double(qtBytes) / 1024.0 / double(pictures.size()));
    std::printf("size change\t%+.1f%%, %d pictures decoding to other pixels\n",
                100.0 * double(fastBytes - qtBytes) / double(qtBytes), differing);
    return differing ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QLatin1String("numbering")) {
        QList<int> sizes;
        for (qsizetype i = 1; i < args.size(); ++i)
            sizes << args[i].toInt();
        return runNumbering(sizes.isEmpty() ? QList<int>{2000, 10000, 50000} : sizes);
    }
    if (mode == QLatin1String("scale"))
        return runScale(args.size() > 1 ? args[1].toInt() : 50000, args.value(2));
    if (mode == QLatin1String("memory") && args.size() == 2)
        return runMemory(args[1]);
    if (mode == QLatin1String("thumbs") && args.size() == 2)
        return runThumbs(args[1]);
    if (mode == QLatin1String("import") && args.size() == 2)
        return runImport(args[1]);
    std::fprintf(stderr, "usage: bench_workspace numbering [N ...] | scale [N] [FOLDER] | memory FILE | thumbs FILE | import FOLDER\n");
    return 2;
}
