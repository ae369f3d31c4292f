// The hidden data files a killed save or deletion leaves are put back or kept, and named, never
// passed over; and the MD5 a save or an open notes of the data file (hashed as it is written or
// parsed) is the MD5 of the file on disk.
#include "platform/atomicfile.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/datafileleftovers.h"
#include "records/md5.h"
#include "records/picdatafile.h"
#include "records/streamedsave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

using namespace SaveSZModule;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray md5(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); }

// A list of n records, their thumbnails of thumbBytes each.
PicList pictures(int n, int thumbBytes = 100)
{
    PicList l(n);
    for (int i = 0; i < n; ++i) {
        PicRecord &p = l[i];
        p.SeqNo = i;
        p.FileName = QStringLiteral("菜%1.jpg").arg(i);
        p.Valid = "1";
        p.Thumb = QByteArray(thumbBytes, char('a' + i % 26));
    }
    return l;
}

// The bytes of the data file a window holding list saves.
QByteArray dataFileOf(const PicList &list)
{
    QTemporaryDir side;
    WorkspaceState s;
    s.PicFolder = side.path() + QLatin1Char('/');
    s.Pics = list;
    SavePicData(s);
    return readAll(side.path() + QStringLiteral("/Photodata.qbz"));
}

void writeFile(const QString &path, const QByteArray &b)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(b), b.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const QString kLeftover = QStringLiteral(".Photodata.qbz.k3x9q0m2ab~");

} // namespace

class tst_DataFileLeftovers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void names_data();
    void names();
    void found_data();
    void found();
    void heldByOneAtWorkIsLeftAlone();
    void notLookedAtInTheMiddleOfAReplacement();
    void saveFindsThem();
    void digestIsTheFilesOnDisk_data();
    void digestIsTheFilesOnDisk();

private:
    QTemporaryDir m_settings;
};

void tst_DataFileLeftovers::initTestCase() { platform::setSettingsFolder(m_settings.path()); }

void tst_DataFileLeftovers::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("leftover");
    QTest::newRow("an exchange's or a deletion's") << kLeftover << true;
    QTest::newRow("a writer's own file") << QStringLiteral(".Photodata.qbz.k3x9q0m2ab") << false;
    QTest::newRow("upper-case random part") << QStringLiteral(".Photodata.qbz.K3x9q0m2ab~") << false;
    QTest::newRow("random part too short") << QStringLiteral(".Photodata.qbz.k3x9q0m2a~") << false;
    QTest::newRow("random part too long") << QStringLiteral(".Photodata.qbz.k3x9q0m2abc~") << false;
    QTest::newRow("another file's") << QStringLiteral(".other.qbz.k3x9q0m2ab~") << false;
    QTest::newRow("not hidden") << QStringLiteral("Photodata.qbz.k3x9q0m2ab~") << false;
    QTest::newRow("the data file") << QStringLiteral("Photodata.qbz") << false;
}

void tst_DataFileLeftovers::names()
{
    QFETCH(QString, name);
    QFETCH(bool, leftover);
    QCOMPARE(Leftovers::isLeftoverName(name, QStringLiteral("Photodata.qbz")), leftover);
}

void tst_DataFileLeftovers::found_data()
{
    // data: the data file there ("" none, "damaged" bytes that do not parse); leftovers: what
    // lies hidden (records of each, 0 = bytes that do not parse), the first the newest; taken: a
    // file "Photodata.kept.qbz" is there already.
    QTest::addColumn<QString>("data");
    QTest::addColumn<QList<int>>("leftovers");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("putBack");        // records of the file put back (-1 none)
    QTest::addColumn<QStringList>("kept");   // names of the files kept, as named
    QTest::addColumn<QStringList>("messages");

    const QString putBack = QStringLiteral("没有找到数据文件,已把中断的保存或删除留下的文件恢复为数据文件: %1 → Photodata.qbz(%2 条记录,保存于 ");
    const QString kept = QStringLiteral("找到中断的保存或删除留下的另一份数据文件,已保留为: %1(%2");
    QTest::newRow("no data file: put back") << QString() << QList<int>{12} << false << 12 << QStringList()
                                           << QStringList{putBack.arg(kLeftover).arg(12)};
    QTest::newRow("a data file too: kept beside it")
        << QStringLiteral("3") << QList<int>{12} << false << -1 << QStringList{"Photodata.kept.qbz"}
        << QStringList{kept.arg("Photodata.kept.qbz", "12 条记录,保存于 ")};
    QTest::newRow("kept under the next free name")
        << QStringLiteral("3") << QList<int>{12} << true << -1 << QStringList{"Photodata.kept-2.qbz"}
        << QStringList{kept.arg("Photodata.kept-2.qbz", "12 条记录,保存于 ")};
    QTest::newRow("no data file, two leftovers: the newest put back, the other kept")
        << QString() << QList<int>{7, 12} << false << 7 << QStringList{"Photodata.kept.qbz"}
        << QStringList{putBack.arg(kLeftover).arg(7), kept.arg("Photodata.kept.qbz", "12 条记录,保存于 ")};
    QTest::newRow("no data file, a leftover that does not parse: kept, nothing put back")
        << QString() << QList<int>{0} << false << -1 << QStringList{"Photodata.kept.qbz"}
        << QStringList{kept.arg("Photodata.kept.qbz", "无法读取,保存于 ")};
    QTest::newRow("a damaged data file: the leftover kept beside it")
        << QStringLiteral("damaged") << QList<int>{12} << false << -1 << QStringList{"Photodata.kept.qbz"}
        << QStringList{kept.arg("Photodata.kept.qbz", "12 条记录,保存于 ")};
}

void tst_DataFileLeftovers::found()
{
    QFETCH(QString, data);
    QFETCH(QList<int>, leftovers);
    QFETCH(bool, taken);
    QFETCH(int, putBack);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, messages);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray dataBytes = data == "damaged" ? QByteArray("not a data file") : dataFileOf(pictures(3));
    if (!data.isEmpty())
        writeFile(folder + "Photodata.qbz", dataBytes);
    if (taken)
        writeFile(folder + "Photodata.kept.qbz", "the operator's");
    QList<QByteArray> bytes;
    QStringList names;
    for (int i = 0; i < leftovers.size(); ++i) {
        bytes << (leftovers[i] ? dataFileOf(pictures(leftovers[i])) : QByteArray("cut short"));
        names << (i == 0 ? kLeftover : QStringLiteral(".Photodata.qbz.00000000%1~").arg(i, 2, 10, QLatin1Char('0')));
        writeFile(folder + names[i], bytes[i]);
        // The first the newest.
        const timespec t {1700000000 - 60 * i, 0};
        const timespec times[2] = {t, t};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(folder + names[i]).constData(), times, 0), 0);
    }

    platform::ScriptedPrompter prompter;
    WorkspaceState s;
    s.PicFolder = folder;
    QCOMPARE(Leftovers::recover(s), putBack >= 0);

    const QStringList shown = prompter.messages();
    QCOMPARE(shown.size(), messages.size());
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(shown[i].startsWith(messages[i]), qPrintable(shown[i]));
    // Nothing hidden is left, nothing is lost: every leftover's bytes are under a name shown.
    for (const QString &name : entries(folder))
        QVERIFY2(!Leftovers::isLeftoverName(name, "Photodata.qbz"), qPrintable(name));
    QByteArrayList onDisk;
    for (const QString &name : entries(folder))
        onDisk << readAll(folder + name);
    for (const QByteArray &b : bytes)
        QVERIFY(onDisk.contains(b));
    if (!data.isEmpty())
        QCOMPARE(readAll(folder + "Photodata.qbz"), dataBytes);
    if (putBack >= 0) {
        QString pwd;
        LoadPicData(s, pwd);
        QCOMPARE(s.Pics.size(), putBack);
    }
    for (const QString &name : kept) {
        QVERIFY2(QFile::exists(folder + name), qPrintable(name));
        // Named in its message, with the data file it stands beside.
        QVERIFY(shown.last().contains(name));
        QVERIFY(shown.last().contains(data.isEmpty() && putBack < 0 ? QStringLiteral("现在没有数据文件")
                                      : data == "damaged" ? QStringLiteral("现在的数据文件: Photodata.qbz(无法读取")
                                                          : QStringLiteral("现在的数据文件: Photodata.qbz(")));
    }
    if (taken)
        QCOMPARE(readAll(folder + "Photodata.kept.qbz"), QByteArray("the operator's"));
    // Found once: a second look finds nothing more.
    prompter.shown.clear();
    QVERIFY(!Leftovers::recover(s));
    QVERIFY(prompter.messages().isEmpty());
}

void tst_DataFileLeftovers::heldByOneAtWorkIsLeftAlone()
{
    // A writer's or deletion's file still locked is not a leftover: neither moved nor named.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray bytes = dataFileOf(pictures(5));
    writeFile(folder + kLeftover, bytes);
    const int fd = ::open(QFile::encodeName(folder + kLeftover).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    platform::ScriptedPrompter prompter;
    WorkspaceState s;
    s.PicFolder = folder;
    QVERIFY(!Leftovers::recover(s));
    QVERIFY(prompter.messages().isEmpty());
    QCOMPARE(entries(folder), QStringList{kLeftover});
    ::close(fd); // the one at work is gone: now it is a leftover
    QVERIFY(Leftovers::recover(s));
    QCOMPARE(entries(folder), QStringList{"Photodata.qbz"});
    QCOMPARE(readAll(folder + "Photodata.qbz"), bytes);
}

void tst_DataFileLeftovers::notLookedAtInTheMiddleOfAReplacement()
{
    // Another window's save holds the folder's lock while the data file it took out lies under its
    // hidden name (its two renames on exFAT or FAT, or the look after an exchange): the look for
    // leftovers waits for it and finds the folder as that save left it, nothing kept or named.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray theirs = dataFileOf(pictures(5));
    const QByteArray ours = dataFileOf(pictures(7));
    writeFile(folder + kLeftover, theirs);
    writeFile(folder + "Photodata.qbz", ours);
    platform::FolderLock saving;
    QCOMPARE(saving.take(folder, 1000), 0);
    std::atomic<bool> found {true};
    QThread *other = QThread::create([&] {
        platform::ScriptedPrompter prompter;
        WorkspaceState s;
        s.PicFolder = folder;
        found = Leftovers::recover(s) || !prompter.messages().isEmpty();
    });
    other->start();
    QVERIFY(!other->wait(300)); // waiting for the save
    QVERIFY(QFile::remove(folder + kLeftover)); // the save ends: what it took out was the file expected
    saving.release();
    QVERIFY(other->wait(10000));
    delete other;
    QVERIFY(!found);
    QCOMPARE(entries(folder), QStringList{"Photodata.qbz"});
    QCOMPARE(readAll(folder + "Photodata.qbz"), ours);
}

void tst_DataFileLeftovers::saveFindsThem()
{
    // A window whose data file was moved aside by a killed deletion of another window: its save
    // puts the file back first, then refuses to replace it (it is not the one it read), and the
    // operator is told both.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    WorkspaceState s;
    s.PicFolder = folder;
    s.Pics = pictures(4);
    SavePicData(s);
    const QByteArray theirs = dataFileOf(pictures(9));
    writeFile(folder + kLeftover, theirs);
    QVERIFY(QFile::remove(folder + "Photodata.qbz"));
    platform::ScriptedPrompter prompter;
    s.DataChanged = true;
    SavePicData(s);
    QCOMPARE(prompter.messages().size(), 2);
    QVERIFY(prompter.messages()[0].startsWith(QStringLiteral("没有找到数据文件,已把中断的保存或删除留下的文件恢复为数据文件: ")));
    QVERIFY(prompter.messages()[1].startsWith(QStringLiteral("数据文件已被另一个窗口或程序保存过")));
    QVERIFY(s.DataChanged);
    QCOMPARE(readAll(folder + "Photodata.qbz"), theirs);
    QCOMPARE(entries(folder), QStringList{"Photodata.qbz"});
}

void tst_DataFileLeftovers::digestIsTheFilesOnDisk_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("thumbBytes");
    QTest::newRow("the empty list") << 1 << 0;
    QTest::newRow("small") << 3 << 1000;
    QTest::newRow("many pieces") << 400 << 60000;         // about 24 MB, many 1 MiB pieces
    QTest::newRow("thumbnails past a piece") << 5 << 3000000; // writes larger than the buffer
}

void tst_DataFileLeftovers::digestIsTheFilesOnDisk()
{
    // Hashed from the bytes as they are written or parsed (no second read of the file), the MD5 a
    // window notes of its data file is the MD5 of the file on disk: after a save, a copy into the
    // folder, a load, and the import's streamed save (which writes record 0's Index again at its end).
    QFETCH(int, records);
    QFETCH(int, thumbBytes);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString path = folder + "Photodata.qbz";
    const auto digestOnDisk = [&] { return md5(readAll(path)); };

    WorkspaceState s;
    s.PicFolder = folder;
    s.Pics = pictures(records, thumbBytes);
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QCOMPARE(s.SeenDigest.get(), digestOnDisk());
    s.Pics[0].NewName = QStringLiteral("改了");
    SavePicData(s); // over the file: the exchange
    QCOMPARE(s.SeenDigest.get(), digestOnDisk());

    WorkspaceState loaded;
    loaded.PicFolder = folder;
    QString pwd;
    LoadPicData(loaded, pwd);
    QCOMPARE(loaded.Pics.size(), records);
    QCOMPARE(loaded.SeenDigest.get(), digestOnDisk());

    QTemporaryDir other;
    QCOMPARE(SavePicDataTo(s, folder + "copy"), QStringLiteral("err")); // no such folder
    QVERIFY(QDir().mkpath(other.path() + "/copy"));
    QCOMPARE(SavePicDataTo(s, other.path() + "/copy"), QStringLiteral("ok"));

    QVERIFY(QFile::remove(path));
    WorkspaceState imported;
    imported.PicFolder = folder;
    StreamedSave streamed;
    QVERIFY(streamed.begin(imported));
    const PicList list = pictures(records, thumbBytes);
    for (const PicRecord &r : list)
        streamed.add(r);
    imported.Pics = list;
    QVERIFY(streamed.finish(imported));
    QCOMPARE(imported.SeenDigest.get(), digestOnDisk());
}

QTEST_GUILESS_MAIN(tst_DataFileLeftovers)
#include "tst_datafileleftovers.moc"
