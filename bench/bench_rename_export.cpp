// Renaming and undo of 2,000 originals, and the export of their 2,000 thumbnails, on real files.
// Usage: bench_rename_export [records] [folder]   (folder: where the temporary picture folder is
// made, the system's temporary folder by default; put it on a disk to measure a disk)
//
// Each record has a 200 x 200 thumbnail (the default box) of a synthetic photograph; every name
// appears twice so the numbering has work, and every other record has one of ten classes.
#include "syntheticphoto.h"
#include "imaging/picdatamodule.h"
#include "imaging/saveasjpg.h"
#include "imaging/thumbbag.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/md5.h"
#include "records/picdatafile.h"
#include "recordingwindow.h"
#include "workspace/exportcommands.h"
#include "workspace/renamecommands.h"
#include "workspace/workspacecontext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

int countFiles(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

// The records whose original lies under its new name (renamed), and the originals under their
// own name again (undone): what shows that the commands moved files.
int renamedRecords(const PicList &pics)
{
    int n = 0;
    for (const PicRecord &r : pics)
        n += !r.RenamedTo.isEmpty();
    return n;
}

int originalsAtOwnName(const QString &folder, int records)
{
    int n = 0;
    for (int i = 0; i < records; ++i)
        n += QFileInfo::exists(folder + QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int records = argc > 1 ? atoi(argv[1]) : 2000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/bench_rename_XXXXXX" : QString());
    platform::setSettingsFolder(tmp.path() + "/settings");
    const QString folder = tmp.path() + "/pics/";
    QDir().mkpath(folder);
    platform::ScriptedPrompter prompter; // answers OK, picks the folders queued, records the messages

    // 64 distinct thumbnails, shared round the records.
    QVector<QByteArray> thumbs;
    qint64 thumbTotal = 0;
    for (int i = 0; i < 64; ++i)
        thumbs << thumbBytes(syntheticPhoto(i, 150 + i % 50, 6));
    // ShowJDT hands control to the dispatcher inside the runs, as the real progress bar does.
    RecordingWindow win;
    const auto pump = [](qint32, qint32) { QCoreApplication::processEvents(); };
    win.onShowJDT = pump;
    WorkspaceContext ctx(win);
    ctx.ws.PicFolder = folder;
    ctx.ws.Pics.clear();
    for (int i = 0; i < records; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        const QByteArray content = (name.toLatin1() + QByteArray(4096, char(i))).left(4096); // unique per file
        QFile f(folder + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return 1;
        PicRecord r;
        r.SeqNo = i;
        r.FileName = name;
        r.NewName = (qEnvironmentVariableIsSet("CASCADE") ? QStringLiteral("菜品%1") : QStringLiteral("菜品%1号")).arg(i / 2); // every name twice
        r.ClassName = i % 2 ? QStringLiteral("类%1").arg(i % 10) : QString();
        r.Valid = QStringLiteral("1");
        r.Folder = folder;
        r.Thumb = thumbs[i % thumbs.size()];
        // The MD5 an import gives: the renaming moves only an original it proves by it.
        r.FileMD5 = WINMD5::BytesMD5Hex(content);
        thumbTotal += r.Thumb.size();
        ctx.ws.Pics << r;
    }
    std::printf("%d records, thumbnails %.1f KB on average, %d cores\n", records,
                double(thumbTotal) / records / 1024.0, QThread::idealThreadCount());

    QElapsedTimer t;
    t.start();
    SaveSZModule::SavePicData(ctx.ws);
    std::printf("one save of the data file   %8.1f ms (%.1f MB)\n", ms(t),
                double(QFileInfo(ctx.ws.dataFilePath()).size()) / 1048576.0);

    const PicList before = ctx.ws.Pics;
    t.restart();
    RenameCommands::NumberDuplicateNames(ctx);
    std::printf("numbering pass alone        %8.1f ms\n", ms(t));
    ctx.ws.Pics = before;
    win.onShowJDT = {};
    t.restart();
    RenameCommands::NumberDuplicateNames(ctx);
    std::printf("  of which not the events   %8.1f ms\n", ms(t));
    ctx.ws.Pics = before;
    win.onShowJDT = pump;

    t.restart();
    RenameCommands::MnZhiXEnter_Click(ctx);
    std::printf("rename (3 saves, numbering, renames, class moves) %8.1f ms -> %s, %d records renamed, %d "
                "originals left under their old name\n",
                ms(t), qPrintable(prompter.messages().value(0)), renamedRecords(ctx.ws.Pics),
                originalsAtOwnName(folder, records));
    t.restart();
    RenameCommands::MnZhiXHuanY_Click(ctx);
    std::printf("undo                        %8.1f ms -> %s, %d originals back under their old name\n", ms(t),
                qPrintable(prompter.messages().value(1)), originalsAtOwnName(folder, records));

    // Export under new names: the numbering has run, the names are unique.
    QDir().mkpath(tmp.path() + "/outN");
    prompter.folders << tmp.path() + "/outN";
    t.restart();
    ExportCommands::MnOutSaveXiaoN_Click(ctx);
    const double exportN = ms(t);
    std::printf("export, new names           %8.1f ms -> %s, %d files (%.2f ms a thumbnail)\n", exportN,
                qPrintable(prompter.messages().value(2)), countFiles(tmp.path() + "/outN"), exportN / records);

    QDir().mkpath(tmp.path() + "/outO");
    prompter.folders << tmp.path() + "/outO";
    t.restart();
    ExportCommands::MnOutSaveXiaoO_Click(ctx);
    std::printf("export, original names      %8.1f ms -> %s, %d files\n", ms(t),
                qPrintable(prompter.messages().value(3)), countFiles(tmp.path() + "/outO"));

    // The same JPEGs written one after the other on one thread, for comparison.
    QDir().mkpath(tmp.path() + "/outSeq");
    t.restart();
    for (int i = 0; i < records; ++i) {
        Surface box;
        PicDataModule::ThumbBytesToPic(ctx.ws.Pics[i].Thumb, box);
        SaveAsJpg::SaveJpg(box.Picture(), tmp.path() + QStringLiteral("/outSeq/%1.jpg").arg(i),
                           ExportCommands::ExportQuality);
    }
    const double seq = ms(t);
    std::printf("same JPEGs on one thread    %8.1f ms (%.2f ms a thumbnail; the export is %.1fx faster)\n", seq,
                seq / records, seq / exportN);
    return 0;
}
