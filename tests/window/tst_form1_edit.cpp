// The main window's wiring of renaming, export, saving, search, the name-list panel and deleting:
// real widgets on the offscreen platform, driven by keys, clicks and menu items.
#include "windowfixture.h"

#include "window/showp.h"
#include "window/vbcheckbox.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

QStringList shownNames(Form1 &f)
{
    QStringList names;
    for (ShowP *c : f.ShowP1)
        if (!c->isHidden())
            names << c->TextX[0]->text();
    return names;
}

Form1 &activeWith(WindowFixture &fx, const PicList &pics)
{
    Form1 &f = fx.startWith(pics);
    f.activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(&f)); }();
    return f;
}

QPoint centreOf(QListWidget *list, int row) { return list->visualItemRect(list->item(row)).center(); }

} // namespace

class tst_Form1Edit : public QObject
{
    Q_OBJECT
private slots:
    void searchBoxEnterAndEsc();
    void shiftDeleteDeletesSelected();
    void nameListPanel();
    void renameUndoAndSaveFromTheWindow();
    void closingWhileTheRenamingReadsTheOriginals_data();
    void closingWhileTheRenamingReadsTheOriginals();
    void exportsAndDataFileFromMenus();
};

void tst_Form1Edit::searchBoxEnterAndEsc()
{
    WindowFixture fx;
    Form1 &f = activeWith(fx, records(5));
    f.CheckAutoR->setValue(1);
    f.TextSS->setFocus();
    QTest::keyClicks(f.TextSS, "P3");
    QTest::keyClick(f.TextSS, Qt::Key_Return);
    QCOMPARE(f.LabelShow->text(), QStringLiteral("搜索到: 1 条记录"));
    QCOMPARE(shownNames(f), QStringList{"p3.jpg"});
    QCOMPARE(f.CheckAutoR->value(), 2);
    QVERIFY(!f.CheckAutoR->isEnabled());
    QCOMPARE(f.TextSS->text(), QString("P3"));

    QTest::keyClick(f.TextSS, Qt::Key_Escape);
    QCOMPARE(f.TextSS->text(), QString());
    QCOMPARE(f.LabelShow->text(), QString());
    QCOMPARE(shownNames(f).size(), 5);
    QCOMPARE(f.CheckAutoR->value(), 1);
    QVERIFY(f.CheckAutoR->isEnabled());

    // The buttons run the same commands.
    f.TextSS->setText("p1");
    QTest::mouseClick(f.CommandSS, Qt::LeftButton);
    QCOMPARE(shownNames(f), QStringList{"p1.jpg"});
    QTest::mouseClick(f.CommandFH, Qt::LeftButton);
    QCOMPARE(shownNames(f).size(), 5);
}

void tst_Form1Edit::shiftDeleteDeletesSelected()
{
    WindowFixture fx;
    PicList pics = records(4);
    pics[1].Selected = "1";
    pics[2].Selected = "1";
    Form1 &f = activeWith(fx, pics);
    f.TextSS->setFocus();
    QTest::keyClick(f.TextSS, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown[0].text, QStringLiteral("是否删除选择的缩略图?"));
    QCOMPARE(shownNames(f), (QStringList{"p0.jpg", "p3.jpg"}));
    QVERIFY(f.ws().DataChanged);
    QCOMPARE(f.win().ModKeyState, 0);
}

void tst_Form1Edit::nameListPanel()
{
    WindowFixture fx;
    PicList pics = records(3);
    pics[0].PicNameListText = QStringLiteral("宫保鸡丁\t川菜\r\n\r\n麻婆豆腐\t川菜\r\n酸辣汤");
    pics[1].Selected = "1";
    Form1 &f = activeWith(fx, pics);
    const int gridWidth = f.PictureBAN->width();

    f.ShowHNamcLB->trigger();
    QVERIFY(!f.FrameCM->isHidden());
    QVERIFY(f.PictureBAN->width() < gridWidth); // the grid makes room for the panel
    QCOMPARE(f.ListCM->count(), 3);

    // The window system delivers a double click as a click and then the double click.
    QTest::mouseClick(f.ListCM->viewport(), Qt::LeftButton, {}, centreOf(f.ListCM, 1));
    QTest::mouseDClick(f.ListCM->viewport(), Qt::LeftButton, {}, centreOf(f.ListCM, 1));
    QCOMPARE(f.ws().Pics[1].NewName, QStringLiteral("麻婆豆腐"));
    QCOMPARE(f.ws().Pics[1].ClassName, QStringLiteral("川菜"));
    QVERIFY(f.ws().DataChanged);
    QCOMPARE(f.ShowP1[1]->TextX[1]->text(), QStringLiteral("麻婆豆腐")); // the page was refilled
    QCOMPARE(f.ws().Pics[0].NewName, QString());

    // A right click removes the line chosen before, not the one under the pointer; with Shift
    // held it removes nothing.
    QTest::mouseClick(f.ListCM->viewport(), Qt::LeftButton, {}, centreOf(f.ListCM, 0));
    QTest::mouseClick(f.ListCM->viewport(), Qt::RightButton, Qt::ShiftModifier, centreOf(f.ListCM, 2));
    QCOMPARE(f.ListCM->count(), 3);
    QTest::mouseClick(f.ListCM->viewport(), Qt::RightButton, {}, centreOf(f.ListCM, 2));
    QCOMPARE(f.ListCM->count(), 2);
    QCOMPARE(f.ListCM->item(0)->text(), QStringLiteral("麻婆豆腐\t川菜"));
    QCOMPARE(f.ws().Pics[0].PicNameListText.count(QStringLiteral("宫保鸡丁")), 1);
    // The removed line was the chosen one: a second right click finds none chosen.
    QTest::mouseClick(f.ListCM->viewport(), Qt::RightButton, {}, centreOf(f.ListCM, 1));
    QCOMPARE(f.ListCM->count(), 2);

    f.ShowHNamcLB->trigger();
    QVERIFY(f.FrameCM->isHidden());
    QCOMPARE(f.PictureBAN->width(), gridWidth);
    f.ShowHNamcLB->trigger(); // filled again from the list
    QCOMPARE(f.ListCM->count(), 3);
}

void tst_Form1Edit::renameUndoAndSaveFromTheWindow()
{
    WindowFixture fx;
    const QString folder = fx.dir.path() + "/pics/";
    QDir().mkpath(folder);
    PicList pics = records(2, folder);
    for (int i = 0; i < 2; ++i) {
        QFile file(folder + pics[i].FileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("original");
        pics[i].NewName = "Dish";
        // The digest the import takes: the undo knows each original by it.
        pics[i].FileMD5 = QString::fromLatin1(QCryptographicHash::hash("original", QCryptographicHash::Md5).toHex().toUpper());
    }
    Form1 &f = activeWith(fx, pics);
    f.ws().PicFolder = folder;
    QTest::mouseClick(f.Command2, Qt::LeftButton);
    QCOMPARE(fx.prompter.messages(), QStringList{QStringLiteral("完成")});
    const QStringList renamed = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(renamed, (QStringList{"Dish.jpg", "Dish1.jpg", "Photodata.qbz"}));
    QCOMPARE(f.ShowP1[1]->TextX[1]->text(), QString("Dish1")); // the numbered name is shown
    f.MnZhiXHuanY->trigger();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{"Photodata.qbz", "p0.jpg", "p1.jpg"}));

    QFile::remove(folder + "Photodata.qbz");
    f.ws().DataChanged = true;
    QTest::mouseClick(f.Command1, Qt::LeftButton);
    QVERIFY(QFile::exists(folder + "Photodata.qbz"));
    QVERIFY(!f.ws().DataChanged);
    QFile::remove(folder + "Photodata.qbz");
    f.MnFileSaveData->trigger();
    QVERIFY(QFile::exists(folder + "Photodata.qbz"));
}

void tst_Form1Edit::closingWhileTheRenamingReadsTheOriginals_data()
{
    QTest::addColumn<bool>("edited"); // a name typed while the originals are read
    QTest::addColumn<bool>("yes");    // the answer to "还没有保存,是否取消关闭?"
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("ends");
    QTest::addRow("saved: the program ends") << false << true << 0 << true;
    QTest::addRow("edited, Yes keeps the window and the renaming goes on") << true << true << 1 << false;
    QTest::addRow("edited, No ends") << true << false << 1 << true;
}

void tst_Form1Edit::closingWhileTheRenamingReadsTheOriginals()
{
    // Originals renamed and put back before (they carry undo data) are read before the renaming
    // moves any: meanwhile the window hands out its events, and closing it does what it does
    // during the import, with every original still under its old name.
    QFETCH(bool, edited);
    QFETCH(bool, yes);
    QFETCH(int, questions);
    QFETCH(bool, ends);
    WindowFixture fx;
    const QString folder = fx.dir.path() + "/pics/";
    QDir().mkpath(folder);
    PicList pics = records(3, folder);
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = "original " + QByteArray::number(i);
        QFile file(folder + pics[i].FileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        pics[i].NewName = "Dish";
        pics[i].RenamedTo = "Dish";
        pics[i].FileMD5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
    }
    Form1 &f = activeWith(fx, pics);
    f.ws().PicFolder = folder;
    fx.prompter.answers = {yes};

    // Ticks from the event loop: the first one after the numbering (the duplicate names numbered,
    // which happens only once the numbering's own progress is over) closes the window.
    QStringList atClose;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!atClose.isEmpty() || f.ws().Pics.at(2).NewName != "Dish2")
            return;
        atClose = QDir(folder).entryList(QDir::Files, QDir::Name);
        if (edited)
            f.ws().DataChanged = true;
        f.close();
    });
    tick.start();
    f.MnZhiXEnter->trigger();
    tick.stop();

    QCOMPARE(atClose, (QStringList{"Photodata.qbz", "p0.jpg", "p1.jpg", "p2.jpg"}));
    QCOMPARE(fx.prompter.shown.size() - fx.prompter.messages().size(), questions);
    QCOMPARE(fx.endCodes, ends ? QList<int>{0} : QList<int>());
    if (!ends) {
        // The window stayed: the renaming went on to its end.
        QVERIFY(f.isVisible());
        QCOMPARE(fx.prompter.messages(), QStringList{QStringLiteral("完成")});
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{"Dish.jpg", "Dish1.jpg", "Dish2.jpg", "Photodata.qbz"}));
    }
}

void tst_Form1Edit::exportsAndDataFileFromMenus()
{
    WindowFixture fx;
    const QString folder = fx.dir.path() + "/pics/";
    const QString out = fx.dir.path() + "/out";
    QDir().mkpath(folder);
    QDir().mkpath(out);
    PicList pics = records(2, folder);
    pics[0].NewName = "A";
    pics[1].NewName = "B";
    Form1 &f = activeWith(fx, pics);
    f.ws().PicFolder = folder;
    fx.prompter.folders << out << out;
    f.MnOutSaveXiaoN->trigger();
    f.MnOutSaveXiaoO->trigger();
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"A.jpg", "B.jpg", "p0.jpg", "p1.jpg"}));

    fx.prompter.folders << out;
    f.MnFileSaveDataAs->trigger();
    QVERIFY(QFile::exists(out + "/Photodata.qbz"));
    // A copy into the window's own folder is the window's file: "删除数据" deletes it.
    fx.prompter.folders << folder;
    f.MnFileSaveDataAs->trigger();
    QVERIFY(QFile::exists(folder + "Photodata.qbz"));
    f.MnFileDelData->trigger();
    QVERIFY(!QFile::exists(folder + "Photodata.qbz"));
    QCOMPARE(fx.prompter.messages(),
             (QStringList{QStringLiteral("完成"), QStringLiteral("完成"), QStringLiteral("完成!"), QStringLiteral("完成!")}));
    QCOMPARE(fx.prompter.shown.last().text, QStringLiteral("是否删除小图数据"));
}

QTEST_MAIN(tst_Form1Edit)
#include "tst_form1_edit.moc"
