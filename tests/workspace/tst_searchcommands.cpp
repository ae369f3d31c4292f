// Search by file name, the return, the auto-read box's grey state, edits made during a search,
// and the name-list panel.
#include "editfixture.h"
#include "workspace/savecommands.h"
#include "workspace/searchcommands.h"

using namespace editfixture;
using namespace SearchCommands;

namespace {

// The names are chosen so that case, a leading blank and the extension each change which names
// match: "soup" in any case matches three, " soup" matches one and ".jpg" matches two.
const QStringList kFiles{"IMG_0012.jpg", "dish_soup.JPG", "Soup.tif", "a soup.psd"};

QStringList fileNames(const PicList &pics)
{
    QStringList out;
    for (const PicRecord &r : pics)
        out << r.FileName;
    return out;
}

// Adds the names in order, then gives the first record a tab-separated name-list text that later
// tests expect to survive searching and returning.
void addFiles(Workspace &w)
{
    for (const QString &f : kFiles)
        w.add(f, {}, {}, false);
    w.ctx.ws.Pics[0].PicNameListText = QStringLiteral("宫保鸡丁\t川菜");
}

} // namespace

class tst_SearchCommands : public QObject
{
    Q_OBJECT
private slots:
    void search_data();
    void search();
    void blanksOnlyDoNothing();
    void autoReadBoxGreyedAndGivenBack();
    void returnWithoutSearch();
    void editsDuringSearchKept_data();
    void editsDuringSearchKept();
    void oneSetOfThumbnails();
    void panelLines_data();
    void panelLines();
    void applyLine_data();
    void applyLine();
    void refusedWhileBusy();
};

// Matching is a case-insensitive substring test over the whole file name, extension included, and
// the text is not trimmed, so " soup" skips "dish_soup.JPG".
void tst_SearchCommands::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hits");
    QTest::newRow("capitals find small letters, also inside") << "SOUP"
                                                              << QStringList{"dish_soup.JPG", "Soup.tif", "a soup.psd"};
    QTest::newRow("a leading blank matters") << " soup" << QStringList{"a soup.psd"};
    QTest::newRow("one hit") << "0012" << QStringList{"IMG_0012.jpg"};
    QTest::newRow("extension is part of the name") << ".jpg" << QStringList{"IMG_0012.jpg", "dish_soup.JPG"};
    QTest::newRow("no hit") << "xyz" << QStringList{};
}

// Any non-blank search refreshes once, even with no hit.
void tst_SearchCommands::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, hits);
    Workspace w;
    addFiles(w);
    const int refreshes = w.win.refreshes;
    CommandSS_Click(w.ctx, text);
    QCOMPARE(w.win.refreshes, refreshes + 1);
    // With no hit, the list and search flag stay untouched and only the status changes.
    if (hits.isEmpty()) {
        QVERIFY(!w.ctx.ws.Searching);
        QCOMPARE(fileNames(w.ctx.ws.Pics), kFiles);
        QCOMPARE(w.win.statusText, QStringLiteral("没有搜索到结果"));
        return;
    }
    // With hits, Pics holds them in full-list order and PicsAll keeps every record with its other
    // fields, such as the first record's name-list text.
    QVERIFY(w.ctx.ws.Searching);
    QCOMPARE(fileNames(w.ctx.ws.Pics), hits);
    QCOMPARE(fileNames(w.ctx.ws.PicsAll), kFiles);
    QCOMPARE(w.ctx.ws.PicsAll[0].PicNameListText, QStringLiteral("宫保鸡丁\t川菜"));
    QCOMPARE(w.win.statusText, QStringLiteral("搜索到: %1 条记录").arg(hits.size()));
}

// Blank-only text is refused before anything else: no refresh, and during a search the three hits
// and the earlier status stay.
void tst_SearchCommands::blanksOnlyDoNothing()
{
    Workspace w;
    addFiles(w);
    CommandSS_Click(w.ctx, "   ");
    QVERIFY(!w.ctx.ws.Searching);
    QCOMPARE(w.win.refreshes, 0);
    CommandSS_Click(w.ctx, "soup");
    const QString status = w.win.statusText;
    CommandSS_Click(w.ctx, "  ");
    QVERIFY(w.ctx.ws.Searching);
    QCOMPARE(w.ctx.ws.Pics.size(), 3);
    QCOMPARE(w.win.statusText, status);
    QCOMPARE(w.win.refreshes, 1);
}

void tst_SearchCommands::autoReadBoxGreyedAndGivenBack()
{
    Workspace w;
    addFiles(w);
    w.win.autoRead = 1;
    // The first search stores the box value 1 in SavedAutoRead, then greys the box (2) and turns
    // it off.
    CommandSS_Click(w.ctx, "soup");
    QCOMPARE(w.win.autoRead, 2);
    QVERIFY(!w.win.autoReadOn);
    QCOMPARE(w.ctx.win.SavedAutoRead, 1);
    // A second search must not store the grey value 2, or a later return would give back a grey
    // box.
    CommandSS_Click(w.ctx, "IMG");
    QCOMPARE(w.win.autoRead, 2);
    QCOMPARE(w.ctx.win.SavedAutoRead, 1);
    QCOMPARE(w.ctx.ws.Pics.size(), 1); // the second search ran over the full list
    // A search without a hit leaves the grey box as it is.
    CommandSS_Click(w.ctx, "xyz");
    QCOMPARE(w.win.autoRead, 2);
    QVERIFY(!w.win.autoReadOn);
    QVERIFY(!w.ctx.ws.Searching);

    // Return gives back the stored value, turns the box on, clears the status and shows every
    // record.
    QVERIFY(CommandFH_Click(w.ctx));
    QCOMPARE(w.win.autoRead, 1);
    QVERIFY(w.win.autoReadOn);
    QCOMPARE(w.win.statusText, QString());
    QCOMPARE(fileNames(w.ctx.ws.Pics), kFiles);
}

void tst_SearchCommands::returnWithoutSearch()
{
    Workspace w;
    addFiles(w);
    w.win.autoRead = 1;
    w.win.statusText = "old";
    // Return succeeds even when no search ran, still clears the status, and makes no refresh.
    QVERIFY(CommandFH_Click(w.ctx));
    QCOMPARE(w.win.autoRead, 0); // SavedAutoRead until a search keeps a value
    QCOMPARE(w.win.statusText, QString());
    QCOMPARE(w.win.refreshes, 0);
}

void tst_SearchCommands::editsDuringSearchKept_data()
{
    QTest::addColumn<bool>("bySave");
    QTest::newRow("return") << false;
    QTest::newRow("save") << true;
}

void tst_SearchCommands::editsDuringSearchKept()
{
    QFETCH(bool, bySave);
    Workspace w;
    addFiles(w);
    // The "soup" hits are full-list records 1, 2 and 3, so hits[0], hits[1] and hits[2] map to
    // all[1], all[2] and all[3].
    CommandSS_Click(w.ctx, "soup");
    // What the cells write into the hits: a new name, a class, a valid flag, a selection.
    PicList &hits = w.ctx.ws.Pics;
    hits[1].NewName = QStringLiteral("酸辣汤");
    hits[1].ClassName = QStringLiteral("汤");
    hits[2].Valid = "0";
    hits[0].Selected = "1";
    w.ctx.ws.DataChanged = true;
    CommandSS_Click(w.ctx, "IMG"); // a second search starts from the full list with the edits
    // Both a save and a return must fold the hit edits back into the full list.
    if (bySave)
        SaveCommands::MnFileSaveData_Click(w.ctx);
    else
        QVERIFY(CommandFH_Click(w.ctx));
    RecordingWindow win2;
    // After a save, the file is reloaded into a second window to prove that the edits reached the
    // stored data.
    const PicList all = bySave ? w.reloaded(win2)->ws.Pics : w.ctx.ws.Pics;
    QCOMPARE(fileNames(all), kFiles);
    QCOMPARE(all[2].NewName, QStringLiteral("酸辣汤"));
    QCOMPARE(all[2].ClassName, QStringLiteral("汤"));
    QCOMPARE(all[3].Valid, QString("0"));
    QCOMPARE(all[1].Selected, QString("1"));
    QCOMPARE(all[0].PicNameListText, QStringLiteral("宫保鸡丁\t川菜"));
    // Record 0 was never a hit, so it keeps no new name and keeps its name-list text.
    QCOMPARE(all[0].NewName, QString());
}

// Searching, typing into a hit, searching again and returning keep every thumbnail in the one
// buffer it had: no list is left holding a second set.
void tst_SearchCommands::oneSetOfThumbnails()
{
    Workspace w;
    addFiles(w);
    // Stores each thumbnail's data pointer, so that a later pointer comparison shows whether a
    // buffer was shared back or copied.
    QList<const char *> buffers;
    for (const PicRecord &r : std::as_const(w.ctx.ws.Pics))
        buffers << r.Thumb.constData();
    CommandSS_Click(w.ctx, "soup");
    w.ctx.ws.Pics[1].NewName = QStringLiteral("酸辣汤");
    CommandSS_Click(w.ctx, "IMG");
    QVERIFY(CommandFH_Click(w.ctx));
    QCOMPARE(w.ctx.ws.Pics.size(), kFiles.size());
    // Returning restores the original order, so the pointers are compared index by index.
    for (qsizetype i = 0; i < w.ctx.ws.Pics.size(); ++i)
        QCOMPARE(w.ctx.ws.Pics[i].Thumb.constData(), buffers[i]);
    QCOMPARE(w.ctx.ws.Pics[2].NewName, QStringLiteral("酸辣汤"));
    // Both search lists are emptied on return, so neither keeps references to the thumbnails.
    QVERIFY(w.ctx.ws.PicsAll.isEmpty());
    QVERIFY(w.ctx.ws.SearchHits.isEmpty());
}

// The text is split at CRLF. Empty lines are dropped, including the one after a trailing CRLF, but
// lines of blanks are kept.
void tst_SearchCommands::panelLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("empty lines dropped")
        << QStringLiteral("宫保鸡丁\t川菜\r\n\r\n麻婆豆腐\t川菜\r\n")
        << QStringList{QStringLiteral("宫保鸡丁\t川菜"), QStringLiteral("麻婆豆腐\t川菜")};
    QTest::newRow("blanks kept") << " \r\nx" << QStringList{" ", "x"};
}

void tst_SearchCommands::panelLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    WorkspaceState ws;
    // The panel lines are taken from the first record's name-list text.
    ws.Pics[0].PicNameListText = text;
    QCOMPARE(NameListPanelLines(ws), lines);
}

// The line is split at tabs. The first field becomes the new name of each selected record, a
// non-empty second field replaces the class, and any third field is ignored.
void tst_SearchCommands::applyLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("anySelected");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("className");
    QTest::newRow("name and class") << QStringLiteral("宫保鸡丁\t川菜") << true << QStringLiteral("宫保鸡丁")
                                    << QStringLiteral("川菜");
    QTest::newRow("name only") << "Dish" << true << "Dish" << "old";
    QTest::newRow("empty class keeps class") << "Dish\t\tmore" << true << "Dish" << "old";
    QTest::newRow("third field ignored") << "Dish\tSoup\tmore" << true << "Dish" << "Soup";
    QTest::newRow("nothing selected") << "Dish\tSoup" << false << "" << "old";
}

void tst_SearchCommands::applyLine()
{
    QFETCH(QString, line);
    QFETCH(bool, anySelected);
    QFETCH(QString, newName);
    QFETCH(QString, className);
    Workspace w;
    addFiles(w);
    for (PicRecord &r : w.ctx.ws.Pics)
        r.ClassName = "old";
    // "1" selects a record; in the nothing-selected row both "0" and an empty value count as
    // unselected.
    w.ctx.ws.Pics[1].Selected = anySelected ? "1" : "0";
    w.ctx.ws.Pics[2].Selected = anySelected ? "1" : "";
    // The page fields are set so that the expected caption is known: 4 records, page 1 of 1, a 3
    // by 5 grid and 15 per page.
    w.ctx.win.PageCount = 1;
    w.ctx.win.CurPage = 1;
    w.ctx.win.HanNum = 3;
    w.ctx.win.LieNum = 5;
    w.ctx.win.PageSize = 15;
    // A non-empty line returns true and rewrites the caption even when nothing is selected, though
    // then nothing changes and DataChanged stays false.
    QVERIFY(ListCM_DblClick(w.ctx, line));
    QCOMPARE(w.ctx.ws.Pics[1].NewName, newName);
    QCOMPARE(w.ctx.ws.Pics[2].NewName, newName);
    QCOMPARE(w.ctx.ws.Pics[1].ClassName, className);
    QCOMPARE(w.ctx.ws.Pics[0].NewName, QString());
    QCOMPARE(w.ctx.ws.DataChanged, anySelected);
    QCOMPARE(w.win.caption, QStringLiteral("Tavrinshel   文件名:Photodata.qbz 总记录数:4 总页数:1  当前页:1 行:3 "
                                           "列:5 每页显示:15"));
    // An empty line does nothing at all.
    w.win.captions.clear();
    // An empty line returns false before any caption is set.
    QVERIFY(!ListCM_DblClick(w.ctx, ""));
    QVERIFY(w.win.captions.isEmpty());
}

void tst_SearchCommands::refusedWhileBusy()
{
    Workspace w;
    addFiles(w);
    CommandSS_Click(w.ctx, "soup");
    // The token stays alive to the end of the test, and while it lives, search, return and
    // double-click all refuse to act.
    auto run = w.ctx.guard.tryStart();
    CommandSS_Click(w.ctx, "IMG");
    QVERIFY(!CommandFH_Click(w.ctx));
    w.ctx.ws.Pics[0].Selected = "1";
    QVERIFY(!ListCM_DblClick(w.ctx, "x"));
    QVERIFY(w.ctx.ws.Searching);
    // The refused "IMG" search left the three "soup" hits in place, and the refused double-click
    // set no name.
    QCOMPARE(w.ctx.ws.Pics.size(), 3);
    QCOMPARE(w.ctx.ws.Pics[0].NewName, QString());
}

QTEST_GUILESS_MAIN(tst_SearchCommands)
#include "tst_searchcommands.moc"
