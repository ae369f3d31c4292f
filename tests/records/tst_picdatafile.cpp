#include "platform/ansi.h"
#include "platform/atomicfile.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "records/scrambler.h"

#include "../common/addressspace.h"
#include "../common/smalltmpfs.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SaveSZModule;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &b)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(b), b.size());
}

PicList threePictures()
{
    PicList l(3);
    const char *names[] = {"红烧肉.jpg", "冬瓜盅.tif", "宫保鸡丁.psd"};
    for (int i = 0; i < 3; ++i) {
        PicRecord &p = l[i];
        p.SeqNo = i;
        p.FileName = QString::fromUtf8(names[i]);
        p.NewName = QStringLiteral("新名%1").arg(i);
        p.ClassName = QStringLiteral("热菜");
        p.Thumb = QByteArray(1000 + i, char('a' + i));
        p.Valid = "1";
        p.Selected = i == 1 ? "1" : "";
        p.Folder = "/photos/shoot/";
        p.FileMD5 = QStringLiteral("D41D8CD98F00B204E9800998ECF8427%1").arg(i);
    }
    l[0].DataFilePassword = GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), "pw1");
    l[0].PicNameListText = QStringLiteral("白切鸡\t凉菜\r\n酸辣汤\t汤");
    return l;
}

} // namespace

class tst_PicDataFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void emptyListIs44Bytes();
    void recordLayoutByteForByte();
    void threePicturesRoundTrip();
    void nameFieldsNeverPlain();
    void thumbNeverFilledAndEmpty();
    void saveWhileSearchingWritesWholeList();
    void saveCopyWhileSearchingWritesHits();
    void saveCopyRefusesExistingFile();
    void password_data();
    void password();
    void emptyNameListKeepsPrevious();
    void staleTmpNeitherBlocksNorFollowed_data();
    void staleTmpNeitherBlocksNorFollowed();
    void backupReadWhenDataFileLost_data();
    void backupReadWhenDataFileLost();
    void backupLinkNotFollowed();
    void tmpRules_data();
    void tmpRules();
    void unreadableDataFileNeverReplaced();
    void tmpRefusedForItsPasswordKept();
    void damagedFileBackWhenSaveFails();
    void nonRegularDataFileRefused_data();
    void nonRegularDataFileRefused();
    void noFolderWritesNothing();
    void fullDiskKeepsOldFile();
    void leftoversOfKilledSavesRemoved();
    void replaceLeavesNoTmp();
    void streamedSave_data();
    void streamedSave();
    void streamedSaveNotStarted_data();
    void streamedSaveNotStarted();
    void streamedSaveOnFullDisk();
    void failedWriteKeepsOldFile();
    void tooLongTextFailsCleanly();
    void damagedFile_data();
    void damagedFile();
    void loadStaysWithinTwiceTheFile_data();
    void loadStaysWithinTwiceTheFile();

private:
    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    WorkspaceState state() const
    {
        WorkspaceState s;
        s.PicFolder = m_dir->path() + "/";
        return s;
    }
};

void tst_PicDataFile::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
}

void tst_PicDataFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void tst_PicDataFile::emptyListIs44Bytes()
{
    WorkspaceState s = state();
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    const QByteArray b = readAll(s.dataFilePath());
    QCOMPARE(b.size(), 44);
    QCOMPARE(b, QByteArray(44, '\0'));

    WorkspaceState t = state();
    t.Pics = PicList(5);
    QString pwd;
    LoadPicData(t, pwd);
    QCOMPARE(t.Pics, PicLists::freshList());
    QVERIFY(t.Pics[0].Thumb.isNull());
}

void tst_PicDataFile::recordLayoutByteForByte()
{
    // One record with a Chinese text, a thumbnail and a folder, laid out by hand: every field in
    // order, little-endian, texts as byte count and GBK bytes, the array as dimensions, count,
    // lower bound and bytes.
    PicList l(1);
    PicRecord &p = l[0];
    p.SeqNo = 0x01020304;
    p.FileName = "a";
    p.ClassName = QStringLiteral("中");
    p.Thumb = QByteArray("xyz");
    p.Valid = "1";
    p.Index = -2;
    p.Folder = "/f/";
    const QByteArray expected = QByteArray::fromHex("04030201" // SeqNo
                                                    "010061"   // FileName "a"
                                                    "0000"     // NewName
                                                    "0200D6D0" // ClassName "中"
                                                    "0000"     // RenamedTo
                                                    "0100" "03000000" "00000000" "78797A" // Thumb
                                                    "010031"   // Valid "1"
                                                    "FEFFFFFF" // Index -2
                                                    "0000" "0000" "0000" // Selected, password, name list
                                                    "03002F662F" // Folder "/f/"
                                                    "0000" "0000" // FileMD5, RenamedPath
                                                    "000000000000000000000000"); // Reserved1..6
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QVERIFY(writePicData(buf, l));
    QCOMPARE(buf.data().toHex(), expected.toHex());

    QBuffer in;
    in.setData(expected);
    in.open(QIODevice::ReadOnly);
    PicList back;
    QVERIFY(readPicData(in, expected.size(), true, back));
    QCOMPARE(back, l);
}

void tst_PicDataFile::threePicturesRoundTrip()
{
    WorkspaceState s = state();
    s.Pics = threePictures();
    SavePicData(s);
    QCOMPARE(s.Pics[0].Index, 2);
    // Pics stays plain in memory.
    QCOMPARE(s.Pics[0].FileName, QString("红烧肉.jpg"));

    platform::ScriptedPrompter prompter;
    WorkspaceState t = state();
    QString pwd = "pw1";
    LoadPicData(t, pwd);
    QVERIFY(prompter.messages().isEmpty());
    QCOMPARE(t.Pics.size(), 3);
    QCOMPARE(t.Pics, s.Pics);
    QCOMPARE(t.PicNameList, (QStringList{"白切鸡\t凉菜", "酸辣汤\t汤"}));
    QCOMPARE(t.PicNameInitials, (QStringList{"bqj\tc", "slt\t"}));
    QCOMPARE(GetPicDataPassword(t), QString("pw1"));
}

void tst_PicDataFile::nameFieldsNeverPlain()
{
    WorkspaceState s = state();
    s.Pics = threePictures();
    s.Pics[0].RenamedTo = "renamed-old";
    SavePicData(s);
    const QByteArray file = readAll(s.dataFilePath());
    for (const PicRecord &p : s.Pics)
        for (const QString &t : {p.FileName, p.NewName, p.ClassName})
            QVERIFY2(!file.contains(platform::toAnsi(t)), qPrintable(t));
    QVERIFY(!file.contains(platform::toAnsi("红烧肉.jpg")));
    QVERIFY(file.contains("/photos/shoot/"));
    QVERIFY(file.contains("D41D8CD98F00B204E9800998ECF84270"));
    QVERIFY(file.contains("renamed-old"));
    QVERIFY(file.contains(platform::toAnsi("白切鸡\t凉菜")));
}

void tst_PicDataFile::thumbNeverFilledAndEmpty()
{
    PicList l(2);
    l[0].FileName = "a.jpg";
    l[1].FileName = "b.jpg";
    l[1].Thumb = QByteArray("", 0);
    l[0].Index = 1;
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    QVERIFY(writePicData(buf, l));
    // Record 0: SeqNo, four texts, then the never-filled array as 00 00.
    QCOMPARE(buf.data().mid(4 + 2 + 5 + 2 + 2 + 2, 2), QByteArray(2, '\0'));
    buf.seek(0);
    PicList back;
    QVERIFY(readPicData(buf, buf.size(), false, back));
    QVERIFY(back[0].Thumb.isNull());
    QVERIFY(!back[1].Thumb.isNull());
    QVERIFY(back[1].Thumb.isEmpty());
}

void tst_PicDataFile::saveWhileSearchingWritesWholeList()
{
    WorkspaceState s = state();
    s.PicsAll = threePictures();
    s.Pics = PicList{s.PicsAll[1]};
    s.Searching = true;
    SavePicData(s);
    QVERIFY(!s.Searching);
    QCOMPARE(s.Pics.size(), 3);
    PicList back;
    QFile f(s.dataFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(readPicData(f, f.size(), false, back));
    QCOMPARE(back.size(), 3);
}

void tst_PicDataFile::saveCopyWhileSearchingWritesHits()
{
    WorkspaceState s = state();
    s.PicsAll = threePictures();
    s.Pics = PicList{s.PicsAll[1], s.PicsAll[2]};
    s.Searching = true;
    s.DataChanged = true;
    QTemporaryDir other;
    QCOMPARE(SavePicDataTo(s, other.path()), QString("ok"));
    QVERIFY(s.Searching);
    QVERIFY(s.DataChanged); // the records found only: the list is not saved
    QFile f(other.filePath("Photodata.qbz"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    PicList back;
    QVERIFY(readPicData(f, f.size(), false, back));
    QCOMPARE(back.size(), 2);
    JieMiPicFields(back);
    QCOMPARE(back[0].FileName, QString("冬瓜盅.tif"));
}

void tst_PicDataFile::saveCopyRefusesExistingFile()
{
    platform::ScriptedPrompter prompter;
    WorkspaceState s = state();
    s.DataFileName = "Shoot.qbz";
    s.Pics = threePictures();
    s.DataChanged = true;
    QTemporaryDir other;
    writeFile(other.filePath("Shoot.qbz"), "keep");
    QCOMPARE(SavePicDataTo(s, other.path() + "/"), QString("err"));
    QCOMPARE(prompter.messages(), QStringList{"此目录已经存在: Shoot.qbz 请移除后重试!"});
    QCOMPARE(readAll(other.filePath("Shoot.qbz")), QByteArray("keep"));
    QVERIFY(s.DataChanged);
}

void tst_PicDataFile::password_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("held"); // the field as held in record 0, when not JiaMiStr of stored
    QTest::newRow("right") << "Pa55" << "Pa55" << true << QString();
    QTest::newRow("wrong case") << "Pa55" << "pa55" << false << QString();
    QTest::newRow("empty typed") << "Pa55" << "" << false << QString();
    QTest::newRow("none stored, anything typed") << "" << "whatever" << true << QString();
    // Unscrambling skips line ends, so this field reads back as "": no password.
    QTest::newRow("stored unscrambles to empty") << "" << "whatever" << true << "\r\n";
}

void tst_PicDataFile::password()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, held);
    WorkspaceState s = state();
    s.Pics = threePictures();
    s.Pics[0].DataFilePassword = stored.isEmpty() ? QString() : GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), stored);
    if (!held.isEmpty())
        s.Pics[0].DataFilePassword = held;
    SavePicData(s);

    platform::ScriptedPrompter prompter;
    WorkspaceState t = state();
    t.PicNameList = QStringList{"before"};
    t.DataChanged = true;
    LoadPicData(t, typed);
    if (accepted) {
        QCOMPARE(t.Pics.size(), 3);
        QVERIFY(prompter.messages().isEmpty());
    } else {
        QCOMPARE(prompter.messages(), QStringList{"密码不正确"});
        QCOMPARE(t.Pics, PicLists::freshList());
        QCOMPARE(t.PicNameList, QStringList{"before"});
        QVERIFY(t.DataChanged);
    }
}

void tst_PicDataFile::emptyNameListKeepsPrevious()
{
    WorkspaceState s = state();
    s.Pics = threePictures();
    s.Pics[0].PicNameListText.clear();
    SavePicData(s);
    WorkspaceState t = state();
    t.PicNameList = QStringList{"红烧肉\t热菜"};
    t.PicNameInitials = QStringList{"HSR\tRC"};
    QString pwd = "pw1";
    LoadPicData(t, pwd);
    QCOMPARE(t.Pics.size(), 3);
    QCOMPARE(t.PicNameList, QStringList{"红烧肉\t热菜"});
    QCOMPARE(t.PicNameInitials, QStringList{"HSR\tRC"});
}

void tst_PicDataFile::staleTmpNeitherBlocksNorFollowed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("link to a file outside") << "link";
    QTest::newRow("dangling link") << "dangling";
}

void tst_PicDataFile::staleTmpNeitherBlocksNorFollowed()
{
    // A ".tmp" beside the data file (an older save cut short, a Windows copy, or planted) never
    // stops a save and is never written through or followed.
    QFETCH(QString, kind);
    WorkspaceState older = state();
    older.Pics = threePictures().mid(0, 1);
    SavePicData(older);
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    const QString tmp = older.dataFilePath() + ".tmp";
    if (kind == "file") {
        writeFile(tmp, "stale");
    } else {
        if (kind == "link")
            writeFile(victim, "outside");
        QVERIFY(QFile::link(victim, tmp));
    }
    WorkspaceState s = state();
    QString loaded = "pw1";
    LoadPicData(s, loaded);
    QCOMPARE(s.Pics.size(), 1);
    s.Pics = threePictures();
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    WorkspaceState t = state();
    QString pwd = "pw1";
    LoadPicData(t, pwd);
    QCOMPARE(t.Pics.size(), 3);
    // A regular ".tmp" beside a data file read whole is superseded and goes; a link stays.
    if (kind == "file")
        QVERIFY(!platform::entryExists(tmp));
    else
        QCOMPARE(QFileInfo(tmp).symLinkTarget(), victim);
    QCOMPARE(QFileInfo::exists(victim), kind == "link");
    if (kind == "link")
        QCOMPARE(readAll(victim), QByteArray("outside"));
}

void tst_PicDataFile::backupReadWhenDataFileLost_data()
{
    QTest::addColumn<QString>("dataFile"); // what is left under the data file's name
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing" << "没有找到数据文件,已读取上次保存前的副本: Photodata.qbz.tmp";
    QTest::newRow("cut short") << "cut" << "数据文件已损坏,已读取上次保存前的副本: Photodata.qbz.tmp";
    QTest::newRow("empty") << "empty" << "数据文件已损坏,已读取上次保存前的副本: Photodata.qbz.tmp";
}

void tst_PicDataFile::backupReadWhenDataFileLost()
{
    // What an older save left when it was killed: the previous workspace under ".tmp", the data
    // file missing or cut short. The workspace and its undo data come back from the copy, and
    // the next save puts the data file right and removes the copy.
    QFETCH(QString, dataFile);
    QFETCH(QString, message);
    WorkspaceState s = state();
    s.Pics = threePictures();
    s.Pics[2].RenamedTo = QStringLiteral("宫保鸡丁");
    SavePicData(s);
    const QString path = s.dataFilePath();
    const QByteArray whole = readAll(path);
    QVERIFY(QFile::rename(path, path + ".tmp"));
    if (dataFile == "cut")
        writeFile(path, whole.left(whole.size() / 2));
    else if (dataFile == "empty")
        writeFile(path, QByteArray());

    WorkspaceState t = state();
    QCOMPARE(GetPicDataPassword(t), QString("pw1"));
    QVERIFY(HasPicData(t));
    platform::ScriptedPrompter prompter;
    QString pwd = "pw1";
    LoadPicData(t, pwd);
    QCOMPARE(prompter.messages(), QStringList{message});
    QCOMPARE(t.Pics.size(), 3);
    QCOMPARE(t.Pics[2].RenamedTo, QStringLiteral("宫保鸡丁"));
    QCOMPARE(t.Pics[1].FileName, QStringLiteral("冬瓜盅.tif"));

    const QByteArray damaged = readAll(path);
    t.DataChanged = true;
    SavePicData(t);
    QVERIFY(!t.DataChanged);
    QCOMPARE(readAll(path), whole);
    QVERIFY(!QFile::exists(path + ".tmp"));
    // The damaged data file may hold more than the older copy: it is kept, and the save says so.
    if (dataFile == "missing") {
        QCOMPARE(prompter.messages().size(), 1);
    } else {
        QCOMPARE(prompter.messages().last(), QString("数据文件已损坏,已改名保留为: Photodata.qbz.damaged"));
        QCOMPARE(readAll(path + ".damaged"), damaged);
        QVERIFY(QFile::remove(path + ".damaged"));
    }

    // A wrong password is refused for the copy as for the data file, and the copy is kept: the
    // next save sets it aside, never removes it (it is the only copy of that workspace).
    QVERIFY(QFile::rename(path, path + ".tmp"));
    WorkspaceState u = state();
    QString wrong = "nope";
    LoadPicData(u, wrong);
    QCOMPARE(prompter.messages().last(), QString("密码不正确"));
    QCOMPARE(u.Pics, PicLists::freshList());
    SavePicData(u);
    QCOMPARE(prompter.messages().last(), QString("上次保存前的副本没有读取,已改名保留为: Photodata.qbz.tmp.kept"));
    QCOMPARE(readAll(path + ".tmp.kept"), whole);
    QVERIFY(!QFile::exists(path + ".tmp"));
}

void tst_PicDataFile::backupLinkNotFollowed()
{
    WorkspaceState s = state();
    s.Pics = threePictures();
    QTemporaryDir outside;
    WorkspaceState o;
    o.PicFolder = outside.path() + "/";
    o.Pics = threePictures();
    SavePicData(o);
    QVERIFY(QFile::link(o.dataFilePath(), s.dataFilePath() + ".tmp"));
    QVERIFY(!HasPicData(s));
    QCOMPARE(GetPicDataPassword(s), QString());
    s.Pics = PicLists::freshList();
    QString pwd = "pw1";
    LoadPicData(s, pwd);
    QCOMPARE(s.Pics, PicLists::freshList());
}

namespace {

// The bytes of a saved list of n of threePictures' records (no password), scrambled as on disk.
QByteArray savedBytes(const QString &folder, int n)
{
    WorkspaceState w;
    w.PicFolder = folder;
    w.Pics = threePictures().mid(0, n);
    w.Pics[0].DataFilePassword.clear();
    SavePicData(w);
    const QByteArray b = readAll(w.dataFilePath());
    QFile::remove(w.dataFilePath());
    return b;
}

} // namespace

void tst_PicDataFile::tmpRules_data()
{
    // What lies under the data file's name and under "<name>.tmp" when a folder is opened: which
    // is read, what the open says, and what the next save leaves. The data file holds the newer
    // workspace (3 records), the .tmp an older one (2 records).
    QTest::addColumn<QString>("dataFile"); // whole, missing, cut
    QTest::addColumn<QString>("tmp");      // none, whole, cut, link
    QTest::addColumn<int>("loaded");       // records loaded (1: the empty list)
    QTest::addColumn<QString>("loadMessage");
    QTest::addColumn<QStringList>("afterSave"); // the folder's entries after the save
    QTest::addColumn<QString>("saveMessage");
    const QString damaged = "数据文件已损坏,无法读取: Photodata.qbz";
    const QString keptDamaged = "数据文件已损坏,已改名保留为: ";
    QTest::newRow("whole, old .tmp") << "whole" << "whole" << 3 << "" << QStringList{"Photodata.qbz"} << "";
    QTest::newRow("whole, .tmp a link") << "whole" << "link" << 3 << "" << QStringList{"Photodata.qbz", "Photodata.qbz.tmp"} << "";
    QTest::newRow("missing, whole .tmp") << "missing" << "whole" << 2
                                         << "没有找到数据文件,已读取上次保存前的副本: Photodata.qbz.tmp"
                                         << QStringList{"Photodata.qbz"} << "";
    QTest::newRow("cut, whole .tmp") << "cut" << "whole" << 2 << "数据文件已损坏,已读取上次保存前的副本: Photodata.qbz.tmp"
                                     << QStringList{"Photodata.qbz", "Photodata.qbz.damaged"}
                                     << keptDamaged + "Photodata.qbz.damaged";
    QTest::newRow("cut, no .tmp") << "cut" << "none" << 1 << damaged << QStringList{"Photodata.qbz", "Photodata.qbz.damaged"}
                                  << keptDamaged + "Photodata.qbz.damaged";
    QTest::newRow("cut, .damaged taken") << "cut" << "taken" << 1 << damaged
                                         << QStringList{"Photodata.qbz", "Photodata.qbz.damaged", "Photodata.qbz.damaged-2"}
                                         << keptDamaged + "Photodata.qbz.damaged-2";
    QTest::newRow("cut, cut .tmp") << "cut" << "cut" << 1 << damaged
                                   << QStringList{"Photodata.qbz", "Photodata.qbz.damaged", "Photodata.qbz.tmp.damaged"}
                                   << keptDamaged + "Photodata.qbz.tmp.damaged";
    QTest::newRow("missing, cut .tmp") << "missing" << "cut" << 1 << damaged
                                       << QStringList{"Photodata.qbz", "Photodata.qbz.tmp.damaged"}
                                       << keptDamaged + "Photodata.qbz.tmp.damaged";
}

void tst_PicDataFile::tmpRules()
{
    QFETCH(QString, dataFile);
    QFETCH(QString, tmp);
    QFETCH(int, loaded);
    QFETCH(QString, loadMessage);
    QFETCH(QStringList, afterSave);
    QFETCH(QString, saveMessage);
    const QString dir = m_dir->path() + "/";
    const QByteArray newer = savedBytes(dir, 3);
    const QByteArray older = savedBytes(dir, 2);
    const QByteArray dataBytes = dataFile == "whole" ? newer : newer.left(newer.size() - 100);
    const QByteArray tmpBytes = tmp == "cut" ? older.left(older.size() - 100) : older;
    if (dataFile != "missing")
        writeFile(dir + "Photodata.qbz", dataBytes);
    QTemporaryDir outside;
    if (tmp == "link") {
        writeFile(outside.filePath("older"), older);
        QVERIFY(QFile::link(outside.filePath("older"), dir + "Photodata.qbz.tmp"));
    } else if (tmp == "taken") {
        writeFile(dir + "Photodata.qbz.damaged", "an earlier one");
    } else if (tmp != "none") {
        writeFile(dir + "Photodata.qbz.tmp", tmpBytes);
    }

    WorkspaceState s = state();
    QVERIFY(HasPicData(s));
    platform::ScriptedPrompter prompter;
    QString pwd;
    LoadPicData(s, pwd);
    QCOMPARE(s.Pics.size(), loaded);
    if (loaded == 1)
        QCOMPARE(s.Pics, PicLists::freshList());
    QCOMPARE(prompter.messages(), loadMessage.isEmpty() ? QStringList() : QStringList{loadMessage});

    // Ctrl+S on what was loaded: nothing unread is replaced, no .tmp is left to bring back.
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QStringList messages = prompter.messages().mid(loadMessage.isEmpty() ? 0 : 1);
    if (tmp == "cut" && dataFile == "cut") // both kept, each named
        QCOMPARE(messages, (QStringList{"数据文件已损坏,已改名保留为: Photodata.qbz.damaged", saveMessage}));
    else
        QCOMPARE(messages, saveMessage.isEmpty() ? QStringList() : QStringList{saveMessage});
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name), afterSave);
    if (afterSave.contains("Photodata.qbz.damaged") && tmp != "taken")
        QCOMPARE(readAll(dir + "Photodata.qbz.damaged"), dataFile == "cut" ? dataBytes : QByteArray());
    if (tmp == "taken") {
        QCOMPARE(readAll(dir + "Photodata.qbz.damaged"), QByteArray("an earlier one"));
        QCOMPARE(readAll(dir + "Photodata.qbz.damaged-2"), dataBytes);
    }
    if (afterSave.contains("Photodata.qbz.tmp.damaged"))
        QCOMPARE(readAll(dir + "Photodata.qbz.tmp.damaged"), tmpBytes);
    if (tmp == "link")
        QCOMPARE(readAll(outside.filePath("older")), older);

    // Opened again: the workspace just saved, with no message.
    WorkspaceState t = state();
    LoadPicData(t, pwd);
    QCOMPARE(t.Pics.size(), loaded);
    QCOMPARE(prompter.messages().size(), 1 + messages.size() - (loadMessage.isEmpty() ? 1 : 0));
}

void tst_PicDataFile::unreadableDataFileNeverReplaced()
{
    // A data file that is there but cannot be read (no permission here; a read error alike): the
    // open says so and does not fall back to the older ".tmp", and the next save keeps the newer
    // file under a name that says so. Run as an ordinary user in a child, since root reads all.
    const QString dir = m_dir->path() + "/";
    const QByteArray newer = savedBytes(dir, 3);
    const QByteArray older = savedBytes(dir, 2);
    writeFile(dir + "Photodata.qbz", newer);
    writeFile(dir + "Photodata.qbz.tmp", older);
    QVERIFY(QFile::setPermissions(dir + "Photodata.qbz", QFileDevice::Permissions()));
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(77);
        if (::access(QFile::encodeName(dir + "Photodata.qbz").constData(), R_OK) == 0)
            _exit(77); // still reads everything
        platform::ScriptedPrompter prompter;
        WorkspaceState s;
        s.PicFolder = dir;
        if (!HasPicData(s) || !GetPicDataPassword(s).isEmpty())
            _exit(10);
        s.Pics = threePictures();
        QString pwd;
        LoadPicData(s, pwd);
        if (s.Pics != PicLists::freshList()
            || prompter.messages() != QStringList{"数据文件无法读取(没有权限或读取出错): Photodata.qbz"})
            _exit(11);
        s.DataChanged = true;
        SavePicData(s);
        if (s.DataChanged
            || prompter.messages().mid(1)
                   != QStringList{"数据文件无法读取,已改名保留为: Photodata.qbz.unreadable",
                                  "上次保存前的副本没有读取,已改名保留为: Photodata.qbz.tmp.kept"})
            _exit(12);
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("cannot run as an ordinary user here");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readAll(dir + "Photodata.qbz.unreadable"), newer);
    // The older copy was not loaded: it may be the last good one, so it is kept, set aside
    // beside the data file (left as ".tmp", the next open would bring it back unasked).
    QVERIFY(!QFile::exists(dir + "Photodata.qbz.tmp"));
    QCOMPARE(readAll(dir + "Photodata.qbz.tmp.kept"), older);
    QVERIFY(readAll(dir + "Photodata.qbz").size() == 44);
}

void tst_PicDataFile::tmpRefusedForItsPasswordKept()
{
    // The data file (no password) is cut short in its records; the ".tmp" beside it is whole but
    // has a password the data file did not ask for. Nothing is loaded, and the save keeps both:
    // neither is the workspace just written, and the ".tmp" may be the last whole copy.
    const QString dir = m_dir->path() + "/";
    const QByteArray newer = savedBytes(dir, 3);
    WorkspaceState p = state();
    p.Pics = threePictures().mid(0, 2); // password "pw1"
    SavePicData(p);
    const QByteArray protectedCopy = readAll(dir + "Photodata.qbz");
    QVERIFY(QFile::rename(dir + "Photodata.qbz", dir + "Photodata.qbz.tmp"));
    const QByteArray cut = newer.left(newer.size() - 100);
    writeFile(dir + "Photodata.qbz", cut);

    WorkspaceState s = state();
    QCOMPARE(GetPicDataPassword(s), QString()); // record 0 of the data file reads whole
    platform::ScriptedPrompter prompter;
    QString none;
    LoadPicData(s, none);
    QCOMPARE(s.Pics, PicLists::freshList());
    QCOMPARE(prompter.messages(), QStringList{"数据文件已损坏,无法读取: Photodata.qbz"});
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QCOMPARE(prompter.messages().mid(1), (QStringList{"数据文件已损坏,已改名保留为: Photodata.qbz.damaged",
                                                      "上次保存前的副本没有读取,已改名保留为: Photodata.qbz.tmp.kept"}));
    QCOMPARE(readAll(dir + "Photodata.qbz.damaged"), cut);
    QCOMPARE(readAll(dir + "Photodata.qbz.tmp.kept"), protectedCopy);
    QVERIFY(!QFile::exists(dir + "Photodata.qbz.tmp"));

    // The data file deleted ("删除数据") after such a load: the copy is set aside the same way.
    writeFile(dir + "Photodata.qbz.tmp", protectedCopy);
    writeFile(dir + "Photodata.qbz", cut);
    WorkspaceState d = state();
    LoadPicData(d, none);
    QCOMPARE(DeletePicData(d), DeleteResult::Deleted);
    QCOMPARE(prompter.messages().last(), QString("上次保存前的副本没有读取,已改名保留为: Photodata.qbz.tmp.kept-2"));
    QCOMPARE(readAll(dir + "Photodata.qbz.tmp.kept-2"), protectedCopy);
    QVERIFY(!QFile::exists(dir + "Photodata.qbz"));
    QVERIFY(!HasPicData(d));
}

void tst_PicDataFile::damagedFileBackWhenSaveFails()
{
    // The save that sets a damaged data file aside fails (a full disk): the damaged file is put
    // back under its name, nothing else is left, and the list stays changed.
    SmallTmpfs fs(256 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    const QByteArray newer = savedBytes(fs.path(), 3);
    const QByteArray cut = newer.left(newer.size() - 100);
    writeFile(fs.path() + "Photodata.qbz", cut);
    WorkspaceState s;
    s.PicFolder = fs.path();
    platform::ScriptedPrompter prompter;
    QString pwd;
    LoadPicData(s, pwd);
    QCOMPARE(s.Pics, PicLists::freshList());
    s.Pics = threePictures();
    for (PicRecord &p : s.Pics)
        p.Thumb = QByteArray(120 * 1024, 'z');
    SavePicData(s);
    QVERIFY(s.DataChanged);
    QCOMPARE(prompter.messages().last(), QString("数据文件没有保存成功(磁盘已满): Photodata.qbz"));
    QCOMPARE(QDir(fs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Photodata.qbz"});
    QCOMPARE(readAll(fs.path() + "Photodata.qbz"), cut);

    // With room the damaged file is set aside, and the save says so.
    for (PicRecord &p : s.Pics)
        p.Thumb = QByteArray(1000, 'y');
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QCOMPARE(prompter.messages().last(), QString("数据文件已损坏,已改名保留为: Photodata.qbz.damaged"));
    QCOMPARE(readAll(fs.path() + "Photodata.qbz.damaged"), cut);
}

void tst_PicDataFile::nonRegularDataFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a file outside") << "link";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("fifo") << "fifo";
}

void tst_PicDataFile::nonRegularDataFileRefused()
{
    QFETCH(QString, kind);
    WorkspaceState s = state();
    const QString path = s.dataFilePath();
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else {
        if (kind == "link")
            writeFile(victim, "outside");
        QVERIFY(QFile::link(victim, path));
    }
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    platform::ScriptedPrompter prompter;
    s.Pics = threePictures();
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(s.DataChanged);
    QCOMPARE(prompter.messages(), QStringList{"数据文件不是普通文件,无法保存: Photodata.qbz"});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
    QCOMPARE(QFileInfo(path).isDir(), kind == "folder");
    QCOMPARE(QFileInfo::exists(victim), kind == "link");
    if (kind == "link")
        QCOMPARE(readAll(victim), QByteArray("outside"));

    // A copy is never written through a link either.
    if (kind == "dangling" || kind == "link") {
        QCOMPARE(SavePicDataTo(s, m_dir->path()), QString("err"));
        QCOMPARE(QFileInfo::exists(victim), kind == "link");
    }
}

void tst_PicDataFile::noFolderWritesNothing()
{
    // No folder open: the working folder's data file (a protected workspace) is never replaced.
    WorkspaceState s = state();
    s.Pics = threePictures();
    SavePicData(s);
    const QByteArray protectedFile = readAll(s.dataFilePath());
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    WorkspaceState none;
    none.DataChanged = true;
    SavePicData(none);
    QVERIFY(QDir::setCurrent(cwd));
    QVERIFY(none.DataChanged);
    QCOMPARE(readAll(s.dataFilePath()), protectedFile);
    QVERIFY(!HasPicData(none));
}

void tst_PicDataFile::fullDiskKeepsOldFile()
{
    // A real file system that fills up during the save: the old data file stays whole, nothing
    // of the new one is left, and a later save with room succeeds.
    SmallTmpfs fs(256 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    WorkspaceState s;
    s.PicFolder = fs.path();
    s.Pics = threePictures();
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    const QByteArray before = readAll(s.dataFilePath());
    for (PicRecord &p : s.Pics)
        p.Thumb = QByteArray(120 * 1024, 'z');
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(s.DataChanged);
    QCOMPARE(readAll(s.dataFilePath()), before);
    QCOMPARE(QDir(fs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Photodata.qbz"});

    s.Pics[0].Thumb = QByteArray(1000, 'y');
    s.Pics[1].Thumb = QByteArray(1000, 'y');
    s.Pics[2].Thumb = QByteArray(1000, 'y');
    SavePicData(s);
    QVERIFY(!s.DataChanged);
}

void tst_PicDataFile::replaceLeavesNoTmp()
{
    WorkspaceState s = state();
    SavePicData(s);
    s.Pics = threePictures();
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QVERIFY(!QFile::exists(s.dataFilePath() + ".tmp"));
    QVERIFY(readAll(s.dataFilePath()).size() > 3000);
}

namespace {
// What happens to the list between its records being written and the end of the save.
enum class Change { None, Renamed, Added, Dropped, ThumbReplaced, PasswordSet };

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
} // namespace

void tst_PicDataFile::streamedSave_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("placed");
    QTest::newRow("list as written") << Change::None << true;
    QTest::newRow("a new name given afterwards") << Change::Renamed << false;
    QTest::newRow("a record added afterwards") << Change::Added << false;
    QTest::newRow("a record dropped afterwards") << Change::Dropped << false;
    QTest::newRow("a thumbnail replaced afterwards") << Change::ThumbReplaced << false;
    QTest::newRow("record 0 changed afterwards") << Change::PasswordSet << false;
}

void tst_PicDataFile::streamedSave()
{
    // The file written record by record is put in place only when it is byte for byte what the
    // usual save writes for the list as it ends up; otherwise nothing of it is left.
    QFETCH(Change, change);
    QFETCH(bool, placed);
    WorkspaceState s = state();
    writeFile(s.dataFilePath() + ".tmp", "an older save's copy");
    PicList list = threePictures();
    list[0].Index = 0;
    StreamedSave streamed;
    QVERIFY(streamed.begin(s));
    for (const PicRecord &p : std::as_const(list))
        streamed.add(p);
    switch (change) {
    case Change::None: break;
    case Change::Renamed: list[1].NewName = QStringLiteral("改过的名"); break;
    case Change::Added: list.append(list[2]); break;
    case Change::Dropped: list.removeLast(); break;
    case Change::ThumbReplaced: list[2].Thumb = QByteArray(1002, 'q'); break;
    case Change::PasswordSet: list[0].DataFilePassword = GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), "pw2"); break;
    }
    s.Pics = list;
    s.DataChanged = true;
    QCOMPARE(streamed.finish(s), placed);
    QCOMPARE(s.DataChanged, !placed);
    if (!placed) {
        QCOMPARE(entriesOf(s.PicFolder), QStringList{"Photodata.qbz.tmp"});
        return;
    }
    // The ".tmp" that appeared meanwhile holds a workspace this window never held: it stays.
    QCOMPARE(entriesOf(s.PicFolder), (QStringList{"Photodata.qbz", "Photodata.qbz.tmp"}));
    QCOMPARE(s.Pics[0].Index, 2);
    // The same list saved the usual way, elsewhere.
    QTemporaryDir other;
    WorkspaceState t;
    t.PicFolder = other.path() + "/";
    t.Pics = list;
    SavePicData(t);
    QCOMPARE(readAll(s.dataFilePath()), readAll(t.dataFilePath()));
}

void tst_PicDataFile::streamedSaveNotStarted_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("no folder open") << "no folder";
    QTest::newRow("a data file the load could not read") << "unread";
    QTest::newRow("a folder at the data file's name") << "folder";
    QTest::newRow("a search shown") << "searching";
}

void tst_PicDataFile::streamedSaveNotStarted()
{
    // Where the usual save has a check to make or a file to set aside first, nothing is streamed.
    QFETCH(QString, why);
    WorkspaceState s = state();
    if (why == "no folder")
        s.PicFolder.clear();
    else if (why == "unread")
        s.NotedFiles.append({s.dataFilePath(), WorkspaceState::NotedFile::Fate::Damaged, {}});
    else if (why == "folder")
        QVERIFY(QDir().mkpath(s.dataFilePath()));
    else
        s.Searching = true;
    StreamedSave streamed;
    QVERIFY(!streamed.begin(s));
    QVERIFY(!streamed.started());
    streamed.add(threePictures()[0]);
    QVERIFY(!streamed.finish(s));
    if (!s.PicFolder.isEmpty())
        QCOMPARE(entriesOf(s.PicFolder), why == "folder" ? QStringList{"Photodata.qbz"} : QStringList{});
}

void tst_PicDataFile::streamedSaveOnFullDisk()
{
    // The disk fills while the records are written: nothing is put in place and nothing of the
    // file is left, so that the usual save after it meets the same disk with its own message.
    SmallTmpfs fs(256 * 1024);
    SKIP_UNLESS_MOUNTED(fs);
    WorkspaceState s;
    s.PicFolder = fs.path();
    s.Pics = threePictures();
    for (PicRecord &p : s.Pics)
        p.Thumb = QByteArray(120 * 1024, 'z');
    StreamedSave streamed;
    QVERIFY(streamed.begin(s));
    for (const PicRecord &p : std::as_const(s.Pics))
        streamed.add(p);
    s.DataChanged = true;
    QVERIFY(!streamed.finish(s));
    QVERIFY(s.DataChanged);
    QCOMPARE(entriesOf(fs.path()), QStringList{});
}

void tst_PicDataFile::failedWriteKeepsOldFile()
{
    // A folder that is a file: nothing can be created, nothing changes.
    WorkspaceState s = state();
    writeFile(m_dir->filePath("plain"), "x");
    s.PicFolder = m_dir->filePath("plain") + "/";
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(s.DataChanged);

    // A write that fails half way (a file-size limit; the process is not ended by SIGXFSZ): the
    // old workspace stays under its own name, nothing of the new one is left, and the operator is
    // told the save failed.
    platform::ScriptedPrompter prompter;
    WorkspaceState u = state();
    u.Pics = threePictures();
    SavePicData(u);
    const QByteArray before = readAll(u.dataFilePath());
    u.Pics[1].Thumb = QByteArray(200000, 'z');
    u.DataChanged = true;
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 50000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    SavePicData(u);
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(prompter.messages(), QStringList{"数据文件没有保存成功(文件超过了允许的大小): Photodata.qbz"});
    QVERIFY(u.DataChanged);
    QCOMPARE(readAll(u.dataFilePath()), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Photodata.qbz", "plain"}));
}

void tst_PicDataFile::leftoversOfKilledSavesRemoved()
{
    // What saves killed in the middle left (hidden files of the exact form that no live writer
    // holds locked) is removed by the next save before it writes, however fresh; files not of
    // that form stay. The live writer's case is shown in tst_atomicfile.
    WorkspaceState s = state();
    const QString dir = m_dir->path() + "/";
    const QStringList names{".Photodata.qbz.abcdefghij", ".Photodata.qbz.0123456789", ".Photodata.qbz.short",
                            ".Photodata.qbz.ABCDEFGHIJ", ".Other.qbz.abcdefghij"};
    for (const QString &n : names)
        writeFile(dir + n, "partial");
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(!s.DataChanged);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".Other.qbz.abcdefghij", ".Photodata.qbz.ABCDEFGHIJ", ".Photodata.qbz.short", "Photodata.qbz"}));
}

void tst_PicDataFile::tooLongTextFailsCleanly()
{
    WorkspaceState s = state();
    s.Pics = threePictures();
    SavePicData(s);
    const QByteArray before = readAll(s.dataFilePath());
    s.Pics[0].PicNameListText = QString(40000, QChar(0x7EA2)); // 80000 GBK bytes
    s.DataChanged = true;
    SavePicData(s);
    QVERIFY(s.DataChanged);
    QCOMPARE(readAll(s.dataFilePath()), before);
    QVERIFY(!QFile::exists(s.dataFilePath() + ".tmp"));
    QCOMPARE(SavePicDataTo(s, QTemporaryDir().path()), QString("err"));
}

void tst_PicDataFile::damagedFile_data()
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    PicList l = threePictures();
    l[0].Index = 2;
    JiaMiPicFields(l);
    writePicData(buf, l);
    const QByteArray good = buf.data();
    // Offset of Index in record 0: after SeqNo, four texts and the thumb.
    QBuffer probe;
    probe.setData(good);
    probe.open(QIODevice::ReadOnly);
    qsizetype pos = 4;
    for (int i = 0; i < 4; ++i)
        pos += 2 + qFromLittleEndian<quint16>(good.constData() + pos);
    const qsizetype thumbAt = pos;
    pos += 2 + 8 + qFromLittleEndian<quint32>(good.constData() + pos + 2);
    pos += 2 + qFromLittleEndian<quint16>(good.constData() + pos);
    const qsizetype indexAt = pos;

    auto withIndex = [&](qint32 v) {
        QByteArray b = good;
        qToLittleEndian(v, b.data() + indexAt);
        return b;
    };
    QByteArray hugeThumb = good;
    qToLittleEndian(quint32(0xFFFFFFF0u), hugeThumb.data() + thumbAt + 2);
    QByteArray badDims = good;
    qToLittleEndian(quint16(7), badDims.data() + thumbAt);
    QByteArray longText = good;
    qToLittleEndian(quint16(0xFFFF), longText.data() + 4);

    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("headerReadable");
    QTest::newRow("truncated in record 2") << good.left(good.size() - 10) << true;
    QTest::newRow("truncated in record 0") << good.left(20) << false;
    QTest::newRow("negative index") << withIndex(-5) << true;
    QTest::newRow("absurd index") << withIndex(0x7FFFFFFF) << true;
    QTest::newRow("thumb count past end") << hugeThumb << false;
    QTest::newRow("three dimensions") << badDims << false;
    QTest::newRow("text length past end") << longText << false;
    QTest::newRow("one byte") << QByteArray(1, '\x01') << false;
}

void tst_PicDataFile::damagedFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, headerReadable);
    WorkspaceState s = state();
    writeFile(s.dataFilePath(), file);
    platform::ScriptedPrompter prompter;
    s.Pics = threePictures();
    QString pwd = "pw1";
    LoadPicData(s, pwd);
    QCOMPARE(s.Pics, PicLists::freshList());
    QCOMPARE(prompter.messages(), QStringList{"数据文件已损坏,无法读取: Photodata.qbz"});
    QCOMPARE(GetPicDataPassword(s), headerReadable ? QString("pw1") : QString());
}

namespace {

// A data file of `records` records (Index of record 0 = records - 1), each with a thumbnail of
// thumbBytes (none when 0) and otherwise empty: 44 bytes a record without one.
[[maybe_unused]] QByteArray craftedFile(qint32 records, qint32 thumbBytes)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    PicList one(1);
    if (thumbBytes > 0)
        one[0].Thumb = QByteArray(thumbBytes, 'p');
    writePicData(buf, one);
    const QByteArray record = buf.data();
    QByteArray file;
    file.reserve(record.size() * records);
    for (qint32 i = 0; i < records; ++i)
        file += record;
    // Index sits after SeqNo, four empty texts, the thumb and Valid.
    const qsizetype indexAt = 4 + 4 * 2 + (thumbBytes > 0 ? 10 + thumbBytes : 2) + 2;
    qToLittleEndian(records - 1, file.data() + indexAt);
    return file;
}

} // namespace

void tst_PicDataFile::loadStaysWithinTwiceTheFile_data()
{
    QTest::addColumn<qint32>("records");
    QTest::addColumn<qint32>("thumbBytes");
    QTest::addColumn<bool>("loads");
    // 101 MB of records that would each hold a PicRecord: refused before it is allocated.
    QTest::newRow("2.3 million empty records") << 2300000 << 0 << false;
    QTest::newRow("200 pictures") << 200 << 30000 << true;
    QTest::newRow("40000 empty records") << 40000 << 0 << true;
}

// The load runs in a child process whose address space may grow by no more than twice the file
// (and the fixed 16 MB): it either refuses the file with its message or loads every record, and
// never dies of an allocation that fails.
void tst_PicDataFile::loadStaysWithinTwiceTheFile()
{
#ifdef TAV_ADDRESS_SANITIZER
    QSKIP("an address-space limit cannot hold the sanitizer's shadow memory");
#else
    QFETCH(qint32, records);
    QFETCH(qint32, thumbBytes);
    QFETCH(bool, loads);
    WorkspaceState s = state();
    {
        const QByteArray file = craftedFile(records, thumbBytes);
        writeFile(s.dataFilePath(), file);
    }
    const qint64 size = QFileInfo(s.dataFilePath()).size();
    const qint64 inUse = addressSpaceInUse();
    if (inUse == 0)
        QSKIP("no /proc/self/status");
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A failed allocation ends the child at once, without the test library's crash report.
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
            signal(sig, SIG_DFL);
        rlimit limit {};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(inUse + loadBudget(size) + 32 * 1024 * 1024);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        platform::ScriptedPrompter prompter;
        QString pwd;
        LoadPicData(s, pwd);
        if (s.Pics.size() == records)
            _exit(0);
        _exit(s.Pics == PicLists::freshList() && prompter.messages().size() == 1 ? 1 : 2);
    }
    int status = 0;
    QDeadlineTimer deadline(120000);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        QFAIL("the load did not end within two minutes under the limit");
    }
    QCOMPARE(done, child);
    QVERIFY2(WIFEXITED(status), "the load died under the limit");
    if (WEXITSTATUS(status) == 3)
        QSKIP("no address-space limit can be set here");
    QCOMPARE(WEXITSTATUS(status), loads ? 0 : 1);
#endif
}

QTEST_GUILESS_MAIN(tst_PicDataFile)
#include "tst_picdatafile.moc"
