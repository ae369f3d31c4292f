// What hashing the copy of an original while it is copied costs the upload's copy.
// Usage: bench_copyhash [MB, default 400] [rounds, default 5] [folder]
//   (folder: where the original and its copies are written, the system's temporary folder by
//   default; use a folder on a disk, a tmpfs has no flush to wait for)
//
// The copy as the upload writes it (an AtomicFile in the originals folder: a hidden file of our
// own, synced, put in place without replacing anything), from an original of incompressible
// bytes, in three ways and beside the MD5 alone, each round in turn:
//   copy            read 1 MiB at a time from the original, write, commit (the copy before it
//                   was hashed)
//   copy, hashed    the same bytes read through WINMD5::DigestingReader, which hashes them as it
//                   hands them on (the upload's copy now)
//   MD5 alone       the original hashed, nothing written (the floor of any copy that proves
//                   its bytes: one core's MD5)
//   copy, then MD5  the plain copy, then the copy hashed on its own (two reads)
// Each figure is the median over the rounds, with the original in the page cache (warm) and put
// out of it before each copy (cold).
#include "platform/atomicfile.h"
#include "records/md5.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

void dropFromCache(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        ::fdatasync(f.handle());
        ::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED);
    }
}

// One copy of original into folder/name; the MD5 of what was copied when hashed.
bool copyOnce(const QString &original, const QString &target, bool hashWhileCopying, QString *md5)
{
    QFile in(original);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    platform::AtomicFile out(target, platform::Placement::NoReplace);
    if (!out.create())
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    WINMD5::DigestingReader reader;
    QIODevice *source = &in;
    if (hashWhileCopying) {
        if (!reader.openDescriptor(in.handle()))
            return false;
        source = &reader;
    }
    for (;;) {
        const qint64 n = source->read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
    }
    if (hashWhileCopying) {
        const std::optional<QByteArray> digest = reader.finish();
        if (!digest)
            return false;
        *md5 = QString::fromLatin1(digest->toHex().toUpper());
    }
    return out.commit();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mb = args.size() > 1 ? args.at(1).toLongLong() : 400;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 5;
    QTemporaryDir dir(args.size() > 3 ? args.at(3) + "/bench_copyhash-XXXXXX" : QString());
    if (!dir.isValid() || mb <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_copyhash [MB] [rounds] [folder]\n");
        return 2;
    }
    const QString original = dir.path() + "/original.tif";
    {
        QFile f(original);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        QRandomGenerator random(42);
        for (qint64 i = 0; i < mb; ++i) {
            random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            f.write(chunk);
        }
    }
    const QString expected = WINMD5::FileMD5Hex(original);
    struct Way
    {
        const char *name;
        std::function<bool(const QString &)> run;
    };
    int n = 0;
    const std::vector<Way> ways{
        {"copy", [&](const QString &t) { return copyOnce(original, t, false, nullptr); }},
        {"copy, hashed", [&](const QString &t) {
             QString md5;
             return copyOnce(original, t, true, &md5) && md5 == expected;
         }},
        {"MD5 alone", [&](const QString &) { return WINMD5::FileMD5Hex(original) == expected; }},
        {"copy, then MD5", [&](const QString &t) { return copyOnce(original, t, false, nullptr) && WINMD5::FileMD5Hex(t) == expected; }},
    };
    std::printf("original: %lld MB, %d rounds, in %s\n", mb, rounds, qPrintable(dir.path()));
    for (const bool cold : {false, true}) {
        std::vector<std::vector<double>> times(ways.size());
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t w = 0; w < ways.size(); ++w) {
                const QString target = dir.path() + QStringLiteral("/copy%1.tif").arg(++n);
                if (cold)
                    dropFromCache(original);
                QElapsedTimer t;
                t.start();
                if (!ways[w].run(target)) {
                    std::fprintf(stderr, "%s failed\n", ways[w].name);
                    return 1;
                }
                times[w].push_back(double(t.nsecsElapsed()) / 1e6);
                QFile::remove(target);
            }
        }
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const double ms = median(times[w]);
            std::printf("%-6s %-16s %9.1f ms  %7.1f MB/s\n", cold ? "cold" : "warm", ways[w].name, ms,
                        double(mb) * 1000.0 / ms);
        }
    }
    return 0;
}
