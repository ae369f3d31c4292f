// Save and load of a picture-data file of 10,000 records with 15 KB thumbnails (about 150 MB):
// time and peak memory, and what proving the file by its MD5 costs.
// Usage: bench_picdatafile [records] [thumb bytes] [folder]   (folder: where the temporary folder
// is made, the system's temporary folder by default; put it on a disk to measure a disk)
//
// Side by side, each several times in alternating order (the median printed):
//   save  before  the file written and put in place, no digest (the save before it was proved)
//         old     the same, then the file read back whole for its MD5 (the save that proved it so)
//         new     the same, the MD5 hashed from the bytes as they are written (SavePicData's path)
//   open  before  the file parsed, no digest
//         old     parsed, then read again whole for its MD5
//         new     parsed once, its bytes hashed on another thread as they are read (LoadPicData's)
// then the real SavePicData and LoadPicData once each. The load's peak memory is measured in a
// child process of its own, so it is not hidden by the list the save needed.
#include "platform/atomicfile.h"
#include "platform/settingsstore.h"
#include "records/datafilekeeping.h"
#include "records/md5.h"
#include "records/picdatafile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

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
    std::printf("LoadPicData           %6lld ms (%lld records); peak RSS %.1f MB over a base of %.1f MB "
                "(file %.1f MB, ratio %.2f)\n",
                static_cast<long long>(ms), static_cast<long long>(loaded.Pics.size()), peakRssMb() - baseMb,
                baseMb, fileMb, (peakRssMb() - baseMb) / fileMb);
    return 0;
}

// The processor time of the calling thread, in ms: what the window's own thread spends, which a
// machine busy with other work does not stretch as it stretches the time on the clock.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

enum class Way { Before, Old, New };
const char *wayName(Way w) { return w == Way::Before ? "before" : w == Way::Old ? "old" : "new"; }

// One save of list over path as SavePicData writes it (a scrambled copy, the file of our own put
// in place of the one expected), in the given way. The digest placed goes into digest once the
// time is taken (the new way's may still be in the hashing when the save returns).
Timing timedSave(const QString &path, const PicList &list, Way way, QByteArray &digest)
{
    const auto expected = platform::identityOf(path);
    const QByteArray expectedDigest = digest;
    const double cpu0 = threadCpuMs();
    QElapsedTimer t;
    t.start();
    PicList scrambled = list;
    SaveSZModule::JiaMiPicFields(scrambled);
    platform::AtomicFile f(path, platform::Placement::Replace);
    if (way == Way::Old)
        f.setContentDigest(SaveSZModule::Keeping::contentDigest());
    else if (way == Way::New)
        f.setContentDigest(SaveSZModule::Keeping::contentDigest(), WINMD5::pipedDigestMaker());
    if (expected)
        f.expectTarget(expected, way == Way::Before ? QByteArray() : expectedDigest);
    if (!f.create() || !SaveSZModule::writePicData(f, scrambled) || !f.commit()) {
        std::fprintf(stderr, "save failed: errno %d\n", f.errorNumber());
        std::exit(1);
    }
    const platform::LaterDigest later = f.placedDigestLater();
    const Timing took {double(t.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0};
    digest = later.get();
    return took;
}

// One open of path as LoadPicData reads it (record 0 for its password, then the whole file, the
// names unscrambled) in the given way; the record count in records, the digest in digest (taken
// once the time is).
Timing timedOpen(const QString &path, Way way, qsizetype &records, QByteArray &digest)
{
    const double cpu0 = threadCpuMs();
    QElapsedTimer t;
    t.start();
    PicList header, out;
    bool ok = false;
    platform::LaterDigest later = platform::readyDigest(QByteArray());
    {
        QFile f(path);
        ok = f.open(QIODevice::ReadOnly) && SaveSZModule::readPicData(f, f.size(), true, header);
    }
    if (ok && way == Way::New) {
        WINMD5::PipedReader reader;
        ok = reader.openFile(path) && SaveSZModule::readPicData(reader, QFileInfo(path).size(), false, out);
        later = reader.finishLater();
    } else if (ok) {
        QFile f(path);
        ok = f.open(QIODevice::ReadOnly) && SaveSZModule::readPicData(f, f.size(), false, out);
        if (way == Way::Old)
            later = platform::readyDigest(WINMD5::descriptorDigest(f.handle()).value_or(QByteArray()));
    }
    if (!ok) {
        std::fprintf(stderr, "open failed\n");
        std::exit(1);
    }
    SaveSZModule::JieMiPicFields(out);
    const Timing took {double(t.nsecsElapsed()) / 1e6, threadCpuMs() - cpu0};
    records = out.size();
    digest = later.get();
    return took;
}

double median(std::vector<Timing> v, double Timing::*of)
{
    std::vector<double> d;
    for (const Timing &t : v)
        d.push_back(t.*of);
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QString(argv[1]) == "--load")
        return loadOnly(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) + "/bench_picdata_XXXXXX" : QString());
    platform::setSettingsFolder(dir.path());
    const int records = argc > 1 ? atoi(argv[1]) : 10000;
    const int thumb = argc > 2 ? atoi(argv[2]) : 15 * 1024;
    const int rounds = 5;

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
        // Bytes that differ from record to record, as thumbnails do.
        QByteArray bytes(thumb, Qt::Uninitialized);
        for (int k = 0; k < thumb; ++k)
            bytes[k] = char((k * 131 + i * 7) >> 3);
        p.Thumb = bytes;
    }
    s.Pics[0].Index = records - 1;
    const double listMb = peakRssMb();

    // The three ways side by side, the order turned round each round.
    const QString side = dir.path() + "/side.qbz";
    std::vector<Timing> save[3], open[3];
    QByteArray digests[3], openDigests[3], current;
    qsizetype opened = 0;
    const Way ways[3] = {Way::Before, Way::Old, Way::New};
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int w = (r % 2 == 0) ? k : 2 - k;
            save[w].push_back(timedSave(side, s.Pics, ways[w], current));
            digests[w] = current; // the digest of the file there now, expected by the next save
        }
        for (int k = 0; k < 3; ++k) {
            const int w = (r % 2 == 0) ? k : 2 - k;
            open[w].push_back(timedOpen(side, ways[w], opened, openDigests[w]));
        }
    }
    const qint64 sideSize = QFileInfo(side).size();
    const QByteArray fileDigest = WINMD5::fileDigest(side).value_or(QByteArray());
    std::printf("records %d, thumb %d bytes, file %.1f MB; median of %d rounds; wall clock, and the "
                "processor time of the thread that saves or opens\n",
                records, thumb, sideSize / 1048576.0, rounds);
    const auto row = [&](const char *what, Way way, const std::vector<Timing> &v, const std::vector<Timing> &base,
                         const QByteArray &d, qsizetype count) {
        const double wall = median(v, &Timing::wall);
        const double cpu = median(v, &Timing::cpu);
        std::printf("%s  %-6s %8.1f ms (%.2fx before)   thread %8.1f ms (%.2fx)%s%s\n", what, wayName(way), wall,
                    wall / median(base, &Timing::wall), cpu, cpu / median(base, &Timing::cpu),
                    count ? qPrintable(QStringLiteral("  %1 records").arg(count)) : "",
                    way == Way::Before ? "" : d == fileDigest ? "  digest = MD5 of the file" : "  DIGEST WRONG");
    };
    for (int w = 0; w < 3; ++w)
        row("save", ways[w], save[w], save[0], digests[w], 0);
    for (int w = 0; w < 3; ++w)
        row("open", ways[w], open[w], open[0], openDigests[w], opened);
    QFile::remove(side);

    QElapsedTimer t;
    t.start();
    SaveSZModule::SavePicData(s);
    const qint64 saveMs = t.elapsed();
    const qint64 fileSize = QFileInfo(s.dataFilePath()).size();
    t.restart();
    SaveSZModule::SavePicData(s); // over the old file
    const qint64 resaveMs = t.elapsed();

    std::printf("SavePicData (new file)      %6lld ms (%.1f MB)\n", static_cast<long long>(saveMs),
                fileSize / 1048576.0);
    std::printf("SavePicData (over old file) %6lld ms; peak RSS during the run %.1f MB over the list's %.1f MB\n",
                static_cast<long long>(resaveMs), peakRssMb() - listMb, listMb);
    std::fflush(stdout);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--load", dir.path()});
    child.waitForFinished(-1);
    return child.exitCode();
}
