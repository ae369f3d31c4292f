// What the undo's identity check costs on studio-sized originals, against the renaming alone.
// Usage: bench_undo_identity [originals, default 2000] [MB each, default 40] [folder]
//   (folder: where the temporary picture folder is made, the system's temporary folder by
//   default; it needs originals x MB of free space)
//
// The originals are written once (incompressible bytes, their MD5 taken while writing) and put
// out of the page cache after each step, so every read is a read from the disk. Figures:
//   rename                 the renaming command (numbering, saves, renames, class folders)
//   undo, same run         the undo right after it: the files this run moved are known by
//                          device, inode, size and time, nothing is read
//   undo after a restart   a fresh workspace loaded from the data file: every renamed file is
//                          read and its MD5 compared with FileMD5, on all cores
//   rename after another restart
//                          the renaming again, in a workspace loaded afresh once more: every
//                          original is read before the first move; the longest stretch without a
//                          progress step (where the window hands out its events) is printed beside it
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "recordingwindow.h"
#include "workspace/renamecommands.h"
#include "workspace/workspacecontext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

// Flushes every file under folder and drops it from the page cache (ours only; nothing global).
void evict(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

int originalsBack(const WorkspaceState &ws)
{
    int n = 0;
    for (const PicRecord &r : ws.Pics)
        n += QFile::exists(ws.PicFolder + r.FileName);
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 2000;
    const qint64 megabytes = argc > 2 ? atoll(argv[2]) : 40;
    QTemporaryDir tmp(argc > 3 ? QString::fromLocal8Bit(argv[3]) + "/bench_undo_XXXXXX" : QString());
    platform::setSettingsFolder(tmp.path() + "/settings");
    const QString folder = tmp.path() + "/pics/";
    QDir().mkpath(folder);
    platform::ScriptedPrompter prompter;

    // Incompressible bytes, each file different in every megabyte.
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), kChunk / 4);

    RecordingWindow win;
    WorkspaceContext ctx(win);
    ctx.ws.PicFolder = folder;
    ctx.ws.Pics.clear();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
        QFile f(folder + name);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (qint64 m = 0; m < megabytes; ++m) {
            std::snprintf(chunk.data(), 32, "%08d %08lld", i, static_cast<long long>(m));
            md5.addData(chunk);
            if (f.write(chunk) != kChunk)
                return 1;
        }
        f.close();
        PicRecord r;
        r.SeqNo = i;
        r.FileName = name;
        r.NewName = QStringLiteral("菜品%1").arg(i);
        r.ClassName = i % 2 ? QStringLiteral("类%1").arg(i % 10) : QString();
        r.Valid = QStringLiteral("1");
        r.Folder = folder;
        r.FileMD5 = QString::fromLatin1(md5.result().toHex().toUpper());
        r.Thumb = QByteArray(2048, char(i));
        ctx.ws.Pics << r;
    }
    SaveSZModule::SavePicData(ctx.ws);
    evict(folder);
    const double gigabytes = double(count) * double(megabytes) / 1024.0;
    std::printf("%d originals of %lld MB (%.1f GB), written in %.1f s, %d cores\n", count,
                static_cast<long long>(megabytes), gigabytes, seconds(t), QThread::idealThreadCount());

    t.restart();
    RenameCommands::MnZhiXEnter_Click(ctx);
    const double rename = seconds(t);
    std::printf("rename                      %8.2f s -> %s\n", rename, qPrintable(prompter.messages().value(0)));

    t.restart();
    RenameCommands::MnZhiXHuanY_Click(ctx);
    const double undoSameRun = seconds(t);
    std::printf("undo, same run              %8.2f s -> %s, %d originals back (%.1fx the rename)\n", undoSameRun,
                qPrintable(prompter.messages().value(1)), originalsBack(ctx.ws), undoSameRun / rename);

    // Renamed again, then opened afresh: nothing known but the data file.
    RenameCommands::MnZhiXEnter_Click(ctx);
    evict(folder);
    RecordingWindow win2;
    WorkspaceContext fresh(win2);
    fresh.ws.PicFolder = folder;
    QString pwd;
    SaveSZModule::LoadPicData(fresh.ws, pwd);
    t.restart();
    RenameCommands::MnZhiXHuanY_Click(fresh);
    const double undoRestart = seconds(t);
    std::printf("undo after a restart        %8.2f s -> %s, %d originals back (%.0f MB/s read, %.0fx the rename)\n",
                undoRestart, qPrintable(prompter.messages().value(3)), originalsBack(fresh.ws),
                gigabytes * 1024.0 / undoRestart, undoRestart / rename);

    evict(folder);
    RecordingWindow win3;
    WorkspaceContext again(win3);
    again.ws.PicFolder = folder;
    SaveSZModule::LoadPicData(again.ws, pwd);
    QElapsedTimer sinceStep;
    qint64 longestNs = 0;
    int steps = 0;
    win3.onShowJDT = [&](qint32, qint32) {
        longestNs = qMax(longestNs, sinceStep.nsecsElapsed());
        sinceStep.restart();
        ++steps;
    };
    t.restart();
    sinceStep.start();
    RenameCommands::MnZhiXEnter_Click(again);
    longestNs = qMax(longestNs, sinceStep.nsecsElapsed());
    std::printf("rename after another restart %7.2f s -> %s, %d progress steps, at most %.3f s without one\n",
                seconds(t), qPrintable(prompter.messages().value(4)), steps, double(longestNs) / 1e9);
    return 0;
}
