// Save and load of a picture-data file of 2,000 records with 60 KB thumbnails: time and peak memory.
// Usage: bench_picdatafile [records]   (the load is measured in a child process of its own, so its
// peak memory is not hidden by the list the save needed)
#include "platform/settingsstore.h"
#include "records/picdatafile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The process's peak resident size (VmHWM: unlike ru_maxrss, not carried across exec).
double peakRssMb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

int loadOnly(const QString &folder)
{
    const double baseMb = peakRssMb();
    WorkspaceState loaded;
    loaded.PicFolder = folder + "/";
    QString pwd;
    QElapsedTimer t;
    t.start();
    SaveSZModule::LoadPicData(loaded, pwd);
    const qint64 ms = t.elapsed();
    const double fileMb = QFileInfo(loaded.dataFilePath()).size() / 1048576.0;
    std::printf("load                  %6lld ms (%lld records); peak RSS %.1f MB over a base of %.1f MB "
                "(file %.1f MB, ratio %.2f)\n",
                static_cast<long long>(ms), static_cast<long long>(loaded.Pics.size()), peakRssMb() - baseMb,
                baseMb, fileMb, (peakRssMb() - baseMb) / fileMb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QString(argv[1]) == "--load")
        return loadOnly(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    platform::setSettingsFolder(dir.path());
    const int records = argc > 1 ? atoi(argv[1]) : 2000;
    const int thumb = 60 * 1024;

    WorkspaceState s;
    s.PicFolder = dir.path() + "/";
    s.Pics = PicList(records);
    for (int i = 0; i < records; ++i) {
        PicRecord &p = s.Pics[i];
        p.SeqNo = i;
        p.FileName = QStringLiteral("红烧肉_%1.jpg").arg(i);
        p.NewName = QStringLiteral("宫保鸡丁%1").arg(i);
        p.ClassName = QStringLiteral("热菜");
        p.Valid = "1";
        p.Folder = dir.path() + "/";
        p.FileMD5 = "D41D8CD98F00B204E9800998ECF8427E";
        p.Thumb = QByteArray(thumb, char('a' + i % 26));
    }
    const double listMb = peakRssMb();

    QElapsedTimer t;
    t.start();
    SaveSZModule::SavePicData(s);
    const qint64 saveMs = t.elapsed();
    const qint64 fileSize = QFileInfo(s.dataFilePath()).size();
    t.restart();
    SaveSZModule::SavePicData(s); // over the old file: the .tmp swap
    const qint64 resaveMs = t.elapsed();

    std::printf("records %d, thumb %d bytes, file %.1f MB\n", records, thumb, fileSize / 1048576.0);
    std::printf("save (new file)       %6lld ms\n", static_cast<long long>(saveMs));
    std::printf("save (over old file)  %6lld ms; peak RSS during saves %.1f MB over the list's %.1f MB\n",
                static_cast<long long>(resaveMs), peakRssMb() - listMb, listMb);
    std::fflush(stdout);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--load", dir.path()});
    child.waitForFinished(-1);
    return child.exitCode();
}
