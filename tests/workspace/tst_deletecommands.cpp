// Deleting selected records, in and out of search mode, and deleting the data file.
#include "editfixture.h"
#include "workspace/deletecommands.h"
#include "workspace/searchcommands.h"

using namespace editfixture;
using namespace DeleteCommands;

namespace {

// Confirmation text of DeleteSelectedRecords; searchModeDelete compares the first prompt it shows
// with this.
const QString kAsk = QStringLiteral("是否删除选择的缩略图?");

// Gathers FileName in list order, so a comparison checks both which records remain and their
// order; a lone "" stands for the single empty record left to hold the header.
QStringList fileNames(const PicList &pics)
{
    QStringList out;
    for (const PicRecord &r : pics)
        out << r.FileName;
    return out;
}

// name:md5:selected per record, e.g. "apple1.jpg:X:1".
void addRecords(Workspace &w, const QStringList &rows)
{
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char(':'));
        PicRecord &r = w.add(f[0], {}, {}, false);
        // f.value() gives an empty string for a missing field, so "d.jpg:" has no digest and a row
        // without a third field leaves Selected empty, which the tests treat as never ticked.
        r.FileMD5 = f.value(1);
        r.Selected = f.value(2);
    }
    // The header values sit on the first record; the tests expect them on whatever record is first
    // after a removal, or on one empty record when every record goes.
    w.ctx.ws.Pics[0].DataFilePassword = "pw";
    w.ctx.ws.Pics[0].PicNameListText = QStringLiteral("宫保鸡丁\t川菜");
}

} // namespace

class tst_DeleteCommands : public QObject
{
    Q_OBJECT
private slots:
    void selectedMD5List_data();
    void selectedMD5List();
    void removeByMD5_data();
    void removeByMD5();
    void deleteSelected_data();
    void deleteSelected();
    void searchModeDelete();
    void searchModeNothingSelectedAsksThenKeeps();
    void searchModeCancelled();
    void deleteDataFile_data();
    void deleteDataFile();
    void refusedWhileBusy();
};

void tst_DeleteCommands::selectedMD5List_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("list");
    QTest::newRow("none selected") << QStringList{"a:X:0", "b:Y:"} << "";
    // Only records whose Selected is exactly "1" are listed, and their digests are joined by CRLF.
    QTest::newRow("two joined") << QStringList{"a:X:1", "b:Y:0", "c:Z:1"} << "X\r\nZ";
    // An empty digest adds nothing while the list is still empty but brings a separator once a
    // digest is in it, so "a::1","b:Y:1" gives "Y" while "a:X:1","b::1" gives "X\r\n".
    QTest::newRow("empty digest first is not part") << QStringList{"a::1", "b:Y:1"} << "Y";
    QTest::newRow("empty digest after one") << QStringList{"a:X:1", "b::1"} << "X\r\n";
}

void tst_DeleteCommands::selectedMD5List()
{
    QFETCH(QStringList, records);
    QFETCH(QString, list);
    Workspace w;
    addRecords(w, records);
    QCOMPARE(GetSelectedMD5List(w.ctx.ws.Pics), list);
}

void tst_DeleteCommands::removeByMD5_data()
{
    QTest::addColumn<QString>("md5s");
    QTest::addColumn<QStringList>("kept");
    // Both records with digest X go, a and c, leaving b, d and e in their order.
    QTest::newRow("twins go") << "X" << QStringList{"b.jpg", "d.jpg", "e.jpg"};
    QTest::newRow("letter case counts") << "x" << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    // An empty line never matches the records without a digest.
    QTest::newRow("trailing line break") << "Y\r\n" << QStringList{"a.jpg", "c.jpg", "d.jpg", "e.jpg"};
    QTest::newRow("all") << "X\r\nY\r\nZ\r\nW" << QStringList{""};
}

void tst_DeleteCommands::removeByMD5()
{
    QFETCH(QString, md5s);
    QFETCH(QStringList, kept);
    Workspace w;
    addRecords(w, {"a.jpg:X", "b.jpg:Y", "c.jpg:X", "d.jpg:", "e.jpg:"});
    // A kept list of one entry marks the "all" row: d and e get digests Z and W so that every
    // record is named in md5s.
    if (kept.size() == 1) {
        w.ctx.ws.Pics[3].FileMD5 = "Z";
        w.ctx.ws.Pics[4].FileMD5 = "W";
    }
    RemoveRecordsByMD5(w.ctx.ws.Pics, md5s);
    const PicList &pics = w.ctx.ws.Pics;
    QCOMPARE(fileNames(pics), kept);
    // The first record's Index must match the shortened list; searchModeDelete shows it as 2 with
    // three records left.
    QCOMPARE(pics[0].Index, PicLists::upperBound(pics));
    QCOMPARE(pics[0].DataFilePassword, QString("pw"));
    QCOMPARE(pics[0].PicNameListText, QStringLiteral("宫保鸡丁\t川菜"));
}

void tst_DeleteCommands::deleteSelected_data()
{
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("asked");
    QTest::newRow("all selected: one empty record keeps the header")
        << QStringList{"a:X:1", "b:Y:1"} << QStringList{""} << true;
    QTest::newRow("unticked and never ticked stay") << QStringList{"a:X:1", "b:Y:", "c:Z:0", "d:W:1"}
                                                    << QStringList{"b", "c"} << true;
    QTest::newRow("nothing selected: nothing asked") << QStringList{"a:X:0", "b:Y:"} << QStringList{"a", "b"}
                                                     << false;
}

void tst_DeleteCommands::deleteSelected()
{
    QFETCH(QStringList, records);
    QFETCH(QStringList, kept);
    QFETCH(bool, asked);
    Workspace w;
    addRecords(w, records);
    DeleteSelectedRecords(w.ctx);
    // asked drives four checks together: one prompt, DataChanged, one window refresh and the
    // header checks; with nothing selected none of them happen.
    QCOMPARE(w.prompter.shown.size(), asked ? 1 : 0);
    const PicList &pics = w.ctx.ws.Pics;
    QCOMPARE(fileNames(pics), kept);
    QCOMPARE(w.ctx.ws.DataChanged, asked);
    QCOMPARE(w.win.refreshes, asked ? 1 : 0);
    // Nothing was removed, so the header checks are left out.
    if (!asked)
        return;
    QCOMPARE(pics[0].Index, PicLists::upperBound(pics));
    QCOMPARE(pics[0].DataFilePassword, QString("pw"));
    QCOMPARE(pics[0].PicNameListText, QStringLiteral("宫保鸡丁\t川菜"));
}

void tst_DeleteCommands::searchModeDelete()
{
    Workspace w;
    addRecords(w, {"apple1.jpg:X", "berry.jpg:Y", "apple2.jpg:", "cherry.jpg:X", "date.jpg:", "apple3.jpg:Z"});
    // The search narrows Pics to the three apple hits, so indexes 0 and 1 below are hit positions,
    // not full-list positions.
    SearchCommands::CommandSS_Click(w.ctx, "apple");
    QCOMPARE(w.ctx.ws.Pics.size(), 3);
    w.ctx.ws.Pics[1].Selected = "1"; // apple2, no digest
    w.ctx.ws.Pics[0].Selected = "1"; // apple1, digest X shared with cherry
    DeleteSelectedRecords(w.ctx);
    QCOMPARE(w.prompter.shown.size(), 1);
    QCOMPARE(w.prompter.shown[0].text, kAsk);
    // The selected hits and cherry (same digest) go; date has no digest and stays.
    QCOMPARE(fileNames(w.ctx.ws.Pics), (QStringList{"berry.jpg", "date.jpg", "apple3.jpg"}));
    // Deleting in search mode leaves search mode, and Pics becomes the full list minus the removed
    // records.
    QVERIFY(!w.ctx.ws.Searching);
    QVERIFY(w.ctx.ws.DataChanged);
    QCOMPARE(w.ctx.ws.Pics[0].DataFilePassword, QString("pw"));
    QCOMPARE(w.ctx.ws.Pics[0].Index, 2);
    QCOMPARE(w.win.statusText, QStringLiteral("搜索到: 3 条记录")); // status and box untouched
}

void tst_DeleteCommands::searchModeNothingSelectedAsksThenKeeps()
{
    Workspace w;
    addRecords(w, {"apple1.jpg:X", "berry.jpg:Y"});
    SearchCommands::CommandSS_Click(w.ctx, "apple");
    DeleteSelectedRecords(w.ctx);
    // In search mode the question comes even with no hit selected, yet the search and its one hit
    // stay and nothing counts as changed.
    QCOMPARE(w.prompter.shown.size(), 1);
    QVERIFY(w.ctx.ws.Searching);
    QCOMPARE(w.ctx.ws.Pics.size(), 1);
    QVERIFY(!w.ctx.ws.DataChanged);
}

void tst_DeleteCommands::searchModeCancelled()
{
    Workspace w;
    addRecords(w, {"apple1.jpg:X:1", "berry.jpg:Y"});
    SearchCommands::CommandSS_Click(w.ctx, "apple");
    // Answering no keeps search mode, and PicsAll still holds both records.
    w.prompter.answers << false;
    DeleteSelectedRecords(w.ctx);
    QVERIFY(w.ctx.ws.Searching);
    QCOMPARE(w.ctx.ws.PicsAll.size(), 2);
}

void tst_DeleteCommands::deleteDataFile_data()
{
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("remains");
    QTest::addColumn<bool>("ours"); // the window wrote the file (else another program did)
    // The "ours" rows write the file through SavePicData; the other rows put plain bytes on disk
    // or nothing at all.
    QTest::newRow("deleted") << "Photodata.qbz" << true << QStringLiteral("是否删除小图数据") << false << true;
    QTest::newRow("cancelled") << "Photodata.qbz" << false << QStringLiteral("是否删除小图数据") << true << true;
    QTest::newRow("another program's, kept")
        << "Photodata.qbz" << true << QStringLiteral("是否删除小图数据") << true << false;
    // Only the exact name Photodata.qbz counts, so a file differing in letter case gets the same
    // message as no file and is not deleted.
    QTest::newRow("other letter case") << "photodata.QBZ" << true << QStringLiteral("还没有保存有小图数据") << true << false;
    QTest::newRow("none") << "" << true << QStringLiteral("还没有保存有小图数据") << false << false;
}

void tst_DeleteCommands::deleteDataFile()
{
    QFETCH(QString, onDisk);
    QFETCH(bool, answer);
    QFETCH(QString, shown);
    QFETCH(bool, remains);
    QFETCH(bool, ours);
    Workspace w;
    addRecords(w, {"a.jpg:X"});
    if (ours)
        SaveSZModule::SavePicData(w.ctx.ws);
    else if (!onDisk.isEmpty())
        QVERIFY(writeFile(w.folder() + onDisk, "data"));
    w.ctx.ws.DataChanged = true;
    w.prompter.answers << answer;
    MnFileDelData_Click(w.ctx);
    // Only the "another program's" row sees a second message: the exact name is on disk but the
    // window did not write it, so it stays after a yes.
    const bool kept = ours == false && onDisk == "Photodata.qbz";
    QCOMPARE(w.prompter.shown.size(), kept ? 2 : 1);
    QCOMPARE(w.prompter.shown[0].text, shown);
    if (kept)
        QCOMPARE(w.prompter.shown[1].text, QStringLiteral("数据文件已被另一个窗口或程序保存过,没有删除,保留为: Photodata.qbz"));
    // With onDisk empty the path is the folder itself, which exists, so the emptiness check makes
    // that row read as no file.
    QCOMPARE(QFileInfo::exists(w.folder() + onDisk) && !onDisk.isEmpty(), remains);
    // DataChanged was set before the command and stays set in every row; the records themselves
    // are untouched.
    QVERIFY(w.ctx.ws.DataChanged);
    QCOMPARE(w.ctx.ws.Pics.size(), 1);
}

void tst_DeleteCommands::refusedWhileBusy()
{
    Workspace w;
    addRecords(w, {"a.jpg:X:1"});
    QVERIFY(writeFile(w.folder() + "Photodata.qbz", "data"));
    // run is held until the test ends, so both commands meet a taken guard: neither prompts,
    // removes a record nor deletes the file.
    auto run = w.ctx.guard.tryStart();
    DeleteSelectedRecords(w.ctx);
    MnFileDelData_Click(w.ctx);
    QVERIFY(w.prompter.shown.isEmpty());
    QCOMPARE(w.ctx.ws.Pics.size(), 1);
    QVERIFY(QFileInfo::exists(w.folder() + "Photodata.qbz"));
}

QTEST_GUILESS_MAIN(tst_DeleteCommands)
#include "tst_deletecommands.moc"
