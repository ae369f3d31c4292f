// Save and load of a picture-data file of 2,000 records with 60 KB thumbnails: time and peak memory.
#include "platform/settingsstore.h"
#include "records/picdatafile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {
long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    const long baseKb = peakRssKb();

    QElapsedTimer t;
    t.start();
    SaveSZModule::SavePicData(s);
    const qint64 saveMs = t.elapsed();
    const qint64 fileSize = QFileInfo(s.dataFilePath()).size();
    SaveSZModule::SavePicData(s); // a second save goes through the .tmp swap
    const qint64 resaveMs = t.elapsed() - saveMs;
    const long afterSaveKb = peakRssKb();

    s.Pics = PicLists::freshList();
    s.Pics.squeeze();
    WorkspaceState loaded;
    loaded.PicFolder = s.PicFolder;
    QString pwd;
    t.restart();
    SaveSZModule::LoadPicData(loaded, pwd);
    const qint64 loadMs = t.elapsed();
    const long afterLoadKb = peakRssKb();

    std::printf("records %d, thumb %d bytes, file %.1f MB\n", records, thumb, fileSize / 1048576.0);
    std::printf("save (new file)       %6lld ms\n", static_cast<long long>(saveMs));
    std::printf("save (over old file)  %6lld ms\n", static_cast<long long>(resaveMs));
    std::printf("load                  %6lld ms (%lld records)\n", static_cast<long long>(loadMs),
                static_cast<long long>(loaded.Pics.size()));
    std::printf("peak RSS: base %.1f MB, after save %.1f MB, after load %.1f MB (file %.1f MB)\n",
                baseKb / 1024.0, afterSaveKb / 1024.0, afterLoadKb / 1024.0, fileSize / 1048576.0);
    return loaded.Pics.size() == records ? 0 : 1;
}
