#include "typing.h"
#include "windowfixture.h"

#include "imaging/modulevalues.h"
#include "records/nameinitials.h"
#include "records/picdatafile.h"
#include "window/jdtiao.h"
#include "window/qtprompter.h"
#include "window/showp.h"
#include "window/vbcheckbox.h"

#include "platform/textrules.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {
void wheel(QWidget *target, int dy)
{
    const QPointF pos(5, 5);
    QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &ev);
}

// One wheel event over target at the window system's time stamp ms (0: none).
void wheelAt(QWidget *target, int dy, quint64 ms)
{
    const QPointF pos(5, 5);
    QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    ev.setTimestamp(ms);
    QCoreApplication::sendEvent(target, &ev);
}

// Acts on the next message box from the event loop, once it is the active modal widget.
void onNextBox(std::function<void(QMessageBox *)> act)
{
    QTimer::singleShot(0, [act] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        act(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
    });
}

// The old names the shown cells hold, in cell order.
QStringList shownNames(Form1 &f)
{
    QStringList names;
    for (ShowP *c : f.ShowP1)
        if (!c->isHidden())
            names << c->TextX[0]->text();
    return names;
}
} // namespace

class tst_Form1 : public QObject
{
    Q_OBJECT
private slots:
    void emptySettingsStartQuietly();
    void thumbnailWidthSetting();
    void ctrlAtStartAsksForTheTables_data();
    void ctrlAtStartAsksForTheTables();
    void controlsAndMenus();
    void paging();
    void pageBarFollowsShorterList();
    void wheelPaging();
    void wheelBurstTurnsOnePage();
    void closing_data();
    void closing();
    void closeQuestionTakesNoSlip();
    void escapeOnAQuestionChangesNothing_data();
    void escapeOnAQuestionChangesNothing();
    void exitAsksOnlyItsQuestion();
    void activation();
    void cellShowsItsRecord();
    void lowCellPictureFollowsTheWidth();
    void clicksSelect();
    void dataChangedByEditsOnly();
    void badCharactersNeverReachTheRecord();
    void charactersTheDataFileCannotHoldAreDropped_data();
    void charactersTheDataFileCannotHoldAreDropped();
    void boxesShowTheStartOfLongNames();
    void suggestionsAndEnter();
    void enterCopiesToTheSelected();
    void doubleClickCopiesThePath();
    void ctrlFGoesToTheSearchBox();
    void runRefusesListCommands();
    void progressBar_data();
    void progressBar();
};

void tst_Form1::emptySettingsStartQuietly()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    QVERIFY(fx.prompter.shown.isEmpty());
    QVERIFY(f.isVisible());
    QCOMPARE(PicDataModule::TwipsPerPixel, f.GetPXTWIPBili());
    QCOMPARE(PicDataModule::ThumbW, qint32(platform::roundHalfEven(200 * double(f.GetPXTWIPBili()))));
    QCOMPARE(PicDataModule::ThumbH, PicDataModule::ThumbW);
    QCOMPARE(ModuleXieZi::ThumbCaption, QString());
    QCOMPARE(f.win().HanNum, 3);
    QCOMPARE(f.win().LieNum, 5);
    QCOMPARE(f.win().PageSize, 15);
    QCOMPARE(f.win().CurPage, 1);
    QVERIFY(f.win().FormReady);
    QVERIFY(!f.MnDataSanChan->isEnabled());
    QCOMPARE(f.ws().DataFileName, QStringLiteral("Photodata.qbz"));
    QCOMPARE(f.windowTitle(),
             QStringLiteral("Tavrinshel   文件名:Photodata.qbz 总记录数:1 总页数:1  当前页:1 行:3 列:5 每页显示:15"));
    QVERIFY(shownNames(f).isEmpty());
    QVERIFY(fx.endCodes.isEmpty());
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/tavrinshel.desktop"));
}

void tst_Form1::thumbnailWidthSetting()
{
    WindowFixture fx;
    platform::SaveSetting("With", "W1", "150");
    platform::SaveSetting("With", "HanNum", "2");
    Form1 &f = fx.start();
    if (f.GetPXTWIPBili() == 15.0f)
        QCOMPARE(PicDataModule::ThumbW, 2250);
    QCOMPARE(PicDataModule::ThumbH, qint32(platform::roundHalfEven(200 * double(f.GetPXTWIPBili()))));
    QCOMPARE(f.win().PageSize, 10);
}

void tst_Form1::ctrlAtStartAsksForTheTables_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("questions");
    QTest::addRow("no key") << int(Qt::NoModifier) << 0;
    QTest::addRow("Shift") << int(Qt::ShiftModifier) << 0;
    QTest::addRow("Ctrl") << int(Qt::ControlModifier) << 1;
}

void tst_Form1::ctrlAtStartAsksForTheTables()
{
    QFETCH(int, held);
    QFETCH(int, questions);
    WindowFixture fx;
    fx.make(Qt::KeyboardModifiers(held));
    fx.prompter.answers = {true}; // OK, but the database values are empty: nothing happens
    fx.start();
    QCOMPARE(fx.prompter.shown.size(), questions);
    if (questions) {
        QCOMPARE(fx.prompter.shown.at(0).text, QStringLiteral("是否尝试创建数据表?"));
        QCOMPARE(fx.prompter.shown.at(0).kind, platform::ScriptedPrompter::Kind::OkCancel);
        QCOMPARE(fx.prompter.shown.at(0).title, QStringLiteral("Tavrinshel"));
    }
}

void tst_Form1::controlsAndMenus()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    const double tpp = f.GetPXTWIPBili();
    auto px = [tpp](double t) { return int(platform::roundHalfEven(t / tpp)); };
    QCOMPARE(f.Command1->geometry(), QRect(px(120), px(240), px(1455), px(465)));
    QCOMPARE(f.TextSS->geometry(), QRect(px(6360), px(480), px(2055), px(270)));
    QCOMPARE(f.LabelShow->geometry(), QRect(px(7560), px(120), px(5535), px(255)));
    QCOMPARE(f.Command1->text(), QStringLiteral("保存(Ctrl+S)"));
    QCOMPARE(f.CheckAutoR->value(), 0);
    QVERIFY(!f.TimerAutoR->isActive());
    QCOMPARE(f.TimerAutoR->interval(), 500);
    QVERIFY(f.FrameCM->isHidden());
    QCOMPARE(f.MnFileOpen->text(), QStringLiteral("打开文件夹(&O)..."));
    QCOMPARE(f.MnFileOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(f.MnFileSaveData->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(f.MnOutSaveXiaoN->text(), QStringLiteral("从缩略图批量输出图片(新名)(&E)..."));
    QCOMPARE(f.NmFileSZ->text(), QStringLiteral("小图像素值(&E)..."));
    QCOMPARE(f.VScroll1->minimum(), 1);
    QCOMPARE(f.VScroll1->width(), px(300));

    // The grid panel and the page bar follow the window; the panel beside the name list.
    const int banRightGap = f.centralWidget()->width() - (f.PictureBAN->x() + f.PictureBAN->width());
    QVERIFY(banRightGap > f.VScroll1->width());
    f.FrameCM->show();
    f.Form_Resize();
    QCOMPARE(f.PictureBAN->x(), px(3600));
    QCOMPARE(f.FrameCM->width(), px(3500));
    QVERIFY(std::abs(f.VScroll1->x() - (f.PictureBAN->x() + f.PictureBAN->width() + px(20))) <= 1);
}

void tst_Form1::paging()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(40));
    QCOMPARE(f.win().PageCount, 3);
    QCOMPARE(f.VScroll1->maximum(), 3);
    QCOMPARE(shownNames(f).size(), 15);
    QCOMPARE(shownNames(f).first(), QStringLiteral("p0.jpg"));

    f.VScroll1->setValue(2);
    QCOMPARE(f.win().CurPage, 2);
    QStringList expected;
    for (int i = 15; i < 30; ++i)
        expected << QStringLiteral("p%1.jpg").arg(i);
    QCOMPARE(shownNames(f), expected);
    QCOMPARE(f.ShowP1[0]->DQindexShow, 15);
    QCOMPARE(f.windowTitle(),
             QStringLiteral("Tavrinshel   文件名:Photodata.qbz 总记录数:40 总页数:3  当前页:2 行:3 列:5 每页显示:15"));

    f.VScroll1->setValue(3);
    QCOMPARE(shownNames(f).size(), 10);

    // Cells fill the panel row by row.
    const ShowP *c0 = f.ShowP1[0], *c1 = f.ShowP1[1], *c5 = f.ShowP1[5];
    QCOMPARE(c1->x(), c0->x() + c0->width());
    QCOMPARE(c5->x(), 0);
    QCOMPARE(c5->y(), c0->y() + c0->height());
    QVERIFY(std::abs(c0->width() * 5 - f.PictureBAN->width()) <= 5);

    // A 6 x 6 grid after the grid-size dialog: page 1 again, 36 cells.
    f.win().HanNum = 6;
    f.win().LieNum = 6;
    f.win().PageSize = 36;
    f.win().GridLayoutChanged = true;
    f.Form_Activate();
    QCOMPARE(f.win().CurPage, 1);
    QCOMPARE(f.VScroll1->value(), 1);
    QCOMPARE(f.win().PageCount, 2);
    QCOMPARE(shownNames(f).size(), 36);
    QVERIFY(!f.win().GridLayoutChanged);
}

void tst_Form1::pageBarFollowsShorterList()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(40));
    f.VScroll1->setValue(3);
    f.ws().Pics = records(16);
    f.refreshList();
    QCOMPARE(f.win().PageCount, 2);
    QCOMPARE(f.win().CurPage, f.VScroll1->value());
    QCOMPARE(shownNames(f), QStringList{"p15.jpg"});
}

void tst_Form1::wheelPaging()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(40));
    QWidget *cell = f.ShowP1[3]->Picture1;

    wheel(cell, -120); // towards the user
    QCOMPARE(f.win().CurPage, 2);
    wheel(cell, -360); // queued in the same turn of the event loop: no page
    QCOMPARE(f.win().CurPage, 2);
    QCoreApplication::processEvents();
    wheel(cell, -360); // a fast turn that arrives as one event: one page
    QCOMPARE(f.win().CurPage, 3);
    QCoreApplication::processEvents();
    wheel(f.VScroll1, -120); // last page
    QCOMPARE(f.win().CurPage, 3);
    QCoreApplication::processEvents();
    wheel(f.PictureBAN, 120); // away from the user
    QCOMPARE(f.win().CurPage, 2);
    QCoreApplication::processEvents();
    wheel(f.PictureBAN, 0); // sideways or the end of a gesture
    QCOMPARE(f.win().CurPage, 2);

    // While a long run hands control to the dispatcher, the wheel turns no page.
    {
        auto run = f.context().guard.tryStart();
        QCoreApplication::processEvents();
        wheel(cell, -120);
        QCOMPARE(f.win().CurPage, 2);
    }
    QCoreApplication::processEvents();
    wheel(cell, 120);
    QCOMPARE(f.win().CurPage, 1);
    QCoreApplication::processEvents();
    wheel(cell, 120); // page 1
    QCOMPARE(f.win().CurPage, 1);
}

// A fast turn of the wheel arrives as a burst of events, each in a turn of the event loop of its
// own: one page for the burst. A pause between turns starts the next burst.
void tst_Form1::wheelBurstTurnsOnePage()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(60)); // 4 pages
    QWidget *cell = f.ShowP1[2]->Picture1;
    const quint64 gap = Form1::WheelBurstGapMs;
    quint64 t = 100000;
    for (int i = 0; i < 8; ++i, t += gap / 10) {
        wheelAt(cell, -120, t);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.win().CurPage, 2);
    // The same burst goes on as long as the events keep coming, whatever their direction.
    wheelAt(cell, 120, t);
    QCoreApplication::processEvents();
    QCOMPARE(f.win().CurPage, 2);
    // After a pause, the next burst: one page again.
    t += gap;
    for (int i = 0; i < 3; ++i, t += 1) {
        wheelAt(f.PictureBAN, -120, t);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.win().CurPage, 3);
    t += 10 * gap;
    wheelAt(cell, 120, t);
    QCOMPARE(f.win().CurPage, 2);
    // A clock that went back (the window system's time wrapped) starts a burst.
    QCoreApplication::processEvents();
    wheelAt(cell, 120, 5);
    QCOMPARE(f.win().CurPage, 1);
}

void tst_Form1::closing_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("ends");
    QTest::addRow("unsaved, Yes keeps the window") << true << true << 1 << false;
    QTest::addRow("unsaved, No ends") << true << false << 1 << true;
    QTest::addRow("saved ends without a question") << false << true << 0 << true;
}

void tst_Form1::closing()
{
    QFETCH(bool, changed);
    QFETCH(bool, yes);
    QFETCH(int, questions);
    QFETCH(bool, ends);
    WindowFixture fx;
    Form1 &f = fx.start();
    f.ws().DataChanged = changed;
    fx.prompter.answers = {yes};
    const bool closed = f.close();
    QCOMPARE(fx.prompter.shown.size(), questions);
    if (questions) {
        QCOMPARE(fx.prompter.shown.at(0).text, QStringLiteral("还没有保存,是否取消关闭?"));
        QCOMPARE(fx.prompter.shown.at(0).kind, platform::ScriptedPrompter::Kind::YesNo);
    }
    QCOMPARE(fx.endCodes.size(), ends ? 1 : 0);
    QCOMPARE(closed, ends);
    QCOMPARE(f.ws().DataChanged, changed);
}

// The real question box: Esc and a close request on "还没有保存,是否取消关闭?" leave it open (No
// would end the program and lose the edits); Yes keeps the window and the edits, No ends.
void tst_Form1::closeQuestionTakesNoSlip()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(3));
    QtPrompter qp(&f);
    platform::setPrompter(&qp);
    QTest::keyClicks(f.ShowP1[1]->TextX[1], "yu");
    QVERIFY(f.ws().DataChanged);

    for (const bool yes : {true, false}) {
        int stillOpen = 0;
        onNextBox([&](QMessageBox *box) {
            QCOMPARE(box->text(), QStringLiteral("还没有保存,是否取消关闭?"));
            QPointer<QMessageBox> guard(box);
            QTest::keyClick(box, Qt::Key_Escape);
            QCoreApplication::processEvents();
            stillOpen += guard && guard->isVisible();
            box->close(); // the close button
            QCoreApplication::processEvents();
            stillOpen += guard && guard->isVisible();
            if (guard)
                guard->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        const bool closed = f.close();
        QCOMPARE(stillOpen, 2);
        QCOMPARE(closed, !yes);
        QCOMPARE(fx.endCodes.size(), yes ? 0 : 1);
        if (yes) {
            QVERIFY(f.isVisible());
            QCOMPARE(f.ws().Pics.at(1).NewName, QStringLiteral("yu"));
            QCOMPARE(f.ShowP1[1]->TextX[1]->text(), QStringLiteral("yu"));
            QVERIFY(f.ws().DataChanged);
        }
    }
    platform::setPrompter(&fx.prompter);
}

// Esc on each OK/Cancel question of the window answers Cancel, which changes nothing: the
// program goes on, no list, thumbnail or file is touched.
void tst_Form1::escapeOnAQuestionChangesNothing_data()
{
    QTest::addColumn<QString>("question");
    QTest::newRow("exit") << QStringLiteral("是否退出软件?");
    QTest::newRow("read new pictures") << QStringLiteral("是否读取新图?");
    QTest::newRow("rebuild thumbnails") << QStringLiteral("是否更新小图?");
    QTest::newRow("delete the selected") << QStringLiteral("是否删除选择的缩略图?");
    QTest::newRow("delete the data file") << QStringLiteral("是否删除小图数据");
}

void tst_Form1::escapeOnAQuestionChangesNothing()
{
    QFETCH(QString, question);
    WindowFixture fx;
    const QString folder = fx.dir.path() + QStringLiteral("/photos/");
    QVERIFY(QDir().mkpath(folder));
    PicList l = records(3, folder);
    l[1].Selected = QStringLiteral("1");
    Form1 &f = fx.startWith(l);
    f.ws().PicFolder = folder;
    SaveSZModule::SavePicData(f.ws());
    QVERIFY(QFile::exists(folder + QStringLiteral("Photodata.qbz")));
    QFile extra(folder + QStringLiteral("new.jpg")); // a picture "read new pictures" would look for
    QVERIFY(extra.open(QIODevice::WriteOnly));
    extra.close();
    const PicList before = f.ws().Pics;
    QtPrompter qp(&f);
    platform::setPrompter(&qp);

    QString asked;
    bool answered = false;
    onNextBox([&](QMessageBox *box) {
        asked = box->text();
        QPointer<QMessageBox> guard(box);
        QTest::keyClick(box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        answered = !guard || !guard->isVisible();
        if (!answered)
            guard->reject();
    });
    if (question == QStringLiteral("是否退出软件?"))
        f.MnFileExit->trigger();
    else if (question == QStringLiteral("是否读取新图?"))
        f.MnFileDuQi->trigger();
    else if (question == QStringLiteral("是否更新小图?"))
        f.MnFileUData->trigger();
    else if (question == QStringLiteral("是否删除小图数据"))
        f.MnFileDelData->trigger();
    else
        f.Form_KeyDown(Qt::Key_Delete, 1); // Shift+Delete
    platform::setPrompter(&fx.prompter);

    QCOMPARE(asked, question);
    QVERIFY(answered);
    QVERIFY(fx.endCodes.isEmpty());
    QVERIFY(f.isVisible());
    QCOMPARE(f.ws().Pics, before);
    QVERIFY(QFile::exists(folder + QStringLiteral("Photodata.qbz")));
}

void tst_Form1::exitAsksOnlyItsQuestion()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    f.ws().DataChanged = true;
    fx.prompter.answers = {false};
    f.MnFileExit->trigger();
    QVERIFY(fx.endCodes.isEmpty());
    fx.prompter.answers = {true};
    f.MnFileExit_Click();
    QCOMPARE(fx.endCodes.size(), 1);
    QCOMPARE(fx.prompter.shown.size(), 2);
    for (const auto &s : fx.prompter.shown) {
        QCOMPARE(s.text, QStringLiteral("是否退出软件?"));
        QCOMPARE(s.kind, platform::ScriptedPrompter::Kind::OkCancel);
    }
}

void tst_Form1::activation()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(3));
    // A password typed while no protected file is being opened loads nothing and is cleared.
    f.win().EnteredPassword = "secret";
    f.win().ModKeyState = 2;
    f.Form_Activate();
    QVERIFY(f.win().EnteredPassword.isEmpty());
    QCOMPARE(f.ws().Pics.size(), 3);
    QCOMPARE(f.win().ModKeyState, 0);

    // The confirmed name list comes back into the shown panel at every activation.
    f.ws().Pics[0].PicNameListText = QStringLiteral("红烧肉\t热菜\r\n\r\n白切鸡\t凉菜");
    f.win().PicNameListChanged = true;
    f.Form_Activate();
    QCOMPARE(f.ListCM->count(), 0); // panel hidden
    f.FrameCM->show();
    f.Form_Activate();
    QCOMPARE(f.ListCM->count(), 2);
    delete f.ListCM->takeItem(0);
    f.Form_Activate();
    QCOMPARE(f.ListCM->count(), 2);
    QVERIFY(f.win().PicNameListChanged);
}

void tst_Form1::cellShowsItsRecord()
{
    WindowFixture fx;
    PicList l = records(3);
    l[0].Valid = QString();
    l[1].Valid = QStringLiteral("2");
    l[1].Selected = QStringLiteral("1");
    l[2].NewName = QStringLiteral("红烧肉");
    l[2].ClassName = QStringLiteral("热菜");
    Form1 &f = fx.startWith(l);
    QCOMPARE(f.ShowP1[0]->CheckC->value(), 0);
    QCOMPARE(f.ShowP1[1]->CheckC->value(), 2);
    QCOMPARE(f.ShowP1[1]->CheckSel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(f.ShowP1[0]->CheckSel->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    QCOMPARE(f.ShowP1[2]->TextX[1]->text(), QStringLiteral("红烧肉"));
    QCOMPARE(f.ShowP1[2]->TextX[2]->text(), QStringLiteral("热菜"));
    // The thumbnail is drawn fitted and centred: the centre of the picture box has its colour.
    const ShowP *c = f.ShowP1[2];
    const QImage shown = c->picture1Surface.Image();
    QCOMPARE(shown.size(), c->Picture1->size());
    QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)).rgb(), QColor::fromHsv(74, 200, 220).rgb());
    QCOMPARE(QColor(shown.pixel(0, 0)).rgb(), QColor(Qt::white).rgb());
    // Refilling the page raised no cell event.
    QVERIFY(!f.ws().DataChanged);
    QCOMPARE(f.ws().Pics.at(1).Valid, QStringLiteral("2"));
    QCOMPARE(f.ws().Pics.at(0).Selected, QString());

    // Deselected and refilled: white again.
    f.ws().Pics[1].Selected = QStringLiteral("0");
    f.ShowPage();
    QCOMPARE(f.ShowP1[1]->CheckSel->palette().color(QPalette::WindowText), QColor(255, 255, 255));
}

void tst_Form1::lowCellPictureFollowsTheWidth()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(1));
    ShowP *c = f.ShowP1[36]; // never on a page here
    const double tpp = PicDataModule::TwipsPerPixel;
    const auto px = [tpp](double twips) { return int(platform::roundHalfEven(twips / tpp)); };
    c->resize(px(3000), px(3000));
    const int picH = c->pictureBoxSize().height();
    QCOMPARE(picH, px(1700));
    // Lower than 1300 twips: the picture keeps its height but takes the new width.
    c->resize(px(4500), px(1200));
    QCOMPARE(c->pictureBoxSize(), QSize(px(4500), picH));
}

void tst_Form1::clicksSelect()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(20));
    f.VScroll1->setValue(2); // records 15 to 19
    QTest::mouseClick(f.ShowP1[2]->Picture1, Qt::RightButton);
    QCOMPARE(f.ws().Pics.at(17).Selected, QString());
    QTest::mouseClick(f.ShowP1[2]->Picture1, Qt::LeftButton);
    QCOMPARE(f.ws().Pics.at(17).Selected, QStringLiteral("1"));
    QCOMPARE(f.ShowP1[2]->CheckSel->value(), 1);
    QCOMPARE(f.win().LastClickedIndex, 17);

    // Ctrl held: one more; Shift held: the range from the last one.
    QTest::keyPress(f.ShowP1[0], Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(f.win().ModKeyState, 2);
    QTest::mouseClick(f.ShowP1[0]->CheckSel, Qt::LeftButton);
    QTest::keyRelease(f.ShowP1[0], Qt::Key_Control, Qt::NoModifier);
    QCOMPARE(f.win().ModKeyState, 0);
    QCOMPARE(f.ws().Pics.at(15).Selected, QStringLiteral("1"));
    QCOMPARE(f.ws().Pics.at(17).Selected, QStringLiteral("1"));
    QTest::keyPress(f.ShowP1[0], Qt::Key_Shift, Qt::ShiftModifier);
    QTest::mouseClick(f.ShowP1[4]->Picture1, Qt::LeftButton);
    QTest::keyRelease(f.ShowP1[0], Qt::Key_Shift, Qt::NoModifier);
    for (int i = 15; i < 20; ++i)
        QCOMPARE(f.ws().Pics.at(i).Selected, QStringLiteral("1"));
    QCOMPARE(f.ws().Pics.at(14).Selected, QStringLiteral("0"));
    // A plain click that unticks leaves nothing selected; the next plain click selects one.
    auto selectedCount = [&f] {
        int n = 0;
        for (const PicRecord &r : f.ws().Pics)
            n += r.Selected == QLatin1String("1");
        return n;
    };
    QTest::mouseClick(f.ShowP1[1]->Picture1, Qt::LeftButton);
    QCOMPARE(selectedCount(), 0);
    QTest::mouseClick(f.ShowP1[1]->Picture1, Qt::LeftButton);
    QCOMPARE(selectedCount(), 1);
    QCOMPARE(f.ws().Pics.at(16).Selected, QStringLiteral("1"));
    QVERIFY(!f.ws().DataChanged);
}

void tst_Form1::dataChangedByEditsOnly()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(3));
    f.ShowP1[1]->CheckSel->click();
    QCOMPARE(f.ws().Pics.at(1).Selected, QStringLiteral("1"));
    QVERIFY(!f.ws().DataChanged);
    f.ShowP1[1]->CheckC->click();
    QCOMPARE(f.ws().Pics.at(1).Valid, QStringLiteral("0"));
    QVERIFY(f.ws().DataChanged);
    f.ws().DataChanged = false;
    QTest::keyClicks(f.ShowP1[2]->TextX[2], "tang");
    QCOMPARE(f.ws().Pics.at(2).ClassName, QStringLiteral("tang"));
    QVERIFY(f.ws().DataChanged);
}

void tst_Form1::badCharactersNeverReachTheRecord()
{
    QCOMPARE(ShowP::RemoveBadNameChars(QStringLiteral("a\\b/c:d*e?f\"g<h>i|j 鱼")), QStringLiteral("abcdefghij 鱼"));
    QCOMPARE(ShowP::RemoveBadNameChars(QString()), QString());
    WindowFixture fx;
    Form1 &f = fx.startWith(records(2));
    QLineEdit *name = f.ShowP1[0]->TextX[1];
    QTest::keyClicks(name, "yu*tang:");
    QCOMPARE(name->text(), QStringLiteral("yutang"));
    QCOMPARE(f.ws().Pics.at(0).NewName, QStringLiteral("yutang"));
    // Pasted in the middle: the caret stays after the pasted text.
    name->setCursorPosition(2);
    name->insert(QStringLiteral("<汤>"));
    QCOMPARE(name->text(), QStringLiteral("yu汤tang"));
    QCOMPARE(name->cursorPosition(), 3);
    QCOMPARE(f.ws().Pics.at(0).NewName, QStringLiteral("yu汤tang"));
    QLineEdit *cls = f.ShowP1[1]->TextX[2];
    QTest::keyClicks(cls, QStringLiteral(":"));
    QCOMPARE(cls->text(), QString());
    QCOMPARE(f.ws().Pics.at(1).ClassName, QString());
}

// The data file stores names in code page 936: characters outside it are dropped from the
// new-name and class boxes as they are typed or pasted, so the record holds what a restart reads
// back, and what is left keeps the caret after it.
void tst_Form1::charactersTheDataFileCannotHoldAreDropped_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("emoji pasted into the name") << 1 << true << QStringLiteral("Soup\U0001F35C") << "Soup";
    QTest::newRow("accents pasted into the name") << 1 << true << QStringLiteral("crème_brûlée") << "crème_brlée";
    QTest::newRow("hangul typed into the name") << 1 << false << QStringLiteral("라면汤") << "汤";
    QTest::newRow("emoji typed into the class") << 2 << false << QStringLiteral("热菜\U0001F525") << "热菜";
    QTest::newRow("pasted into the class with a bad character") << 2 << true << QStringLiteral("凉菜: ñ") << "凉菜 ";
}

void tst_Form1::charactersTheDataFileCannotHoldAreDropped()
{
    QFETCH(int, box);
    QFETCH(bool, paste);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    WindowFixture fx;
    const QString folder = fx.dir.path() + QStringLiteral("/photos/");
    QVERIFY(QDir().mkpath(folder));
    Form1 &f = fx.startWith(records(2, folder));
    f.ws().PicFolder = folder;
    QLineEdit *edit = f.ShowP1[0]->TextX[box];
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        typeText(edit, text);
    }
    QCOMPARE(edit->text(), kept);
    QCOMPARE(edit->cursorPosition(), int(kept.size()));
    const PicRecord &r = f.ws().Pics.at(0);
    QCOMPARE(box == 1 ? r.NewName : r.ClassName, kept);
    // Saved and read back, the record holds the same name.
    SaveSZModule::SavePicData(f.ws());
    WorkspaceState again;
    again.PicFolder = folder;
    QString none;
    SaveSZModule::LoadPicData(again, none);
    QCOMPARE(box == 1 ? again.Pics.at(0).NewName : again.Pics.at(0).ClassName, kept);
}

// A long file name shows its start in the cell (its end is the part every picture shares), also
// when the box takes the focus and chooses the whole text.
void tst_Form1::boxesShowTheStartOfLongNames()
{
    WindowFixture fx;
    PicList l = records(2);
    l[0].FileName = QStringLiteral("Studio_Menu_2026_Spring_Dish_0042_portrait_1200x1800.jpg");
    l[0].NewName = QStringLiteral("宫保鸡丁_加辣_大份_川菜馆春季菜单_第二页_左上角");
    l[0].ClassName = QStringLiteral("川菜_热菜_招牌菜_春季新品_主厨推荐");
    Form1 &f = fx.startWith(l);
    ShowP *c = f.ShowP1[0];
    for (QLineEdit *box : c->TextX) {
        QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) > box->width()); // longer than the box
        QCOMPARE(box->cursorPosition(), 0);
    }
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    c->TextX[1]->setFocus(Qt::TabFocusReason);
    QCOMPARE(c->TextX[1]->selectedText(), l[0].NewName);
    QCOMPARE(c->TextX[1]->cursorPosition(), 0);
    // Typing replaces the chosen text, the caret after what was typed.
    QTest::keyClicks(c->TextX[1], "Dish");
    QCOMPARE(c->TextX[1]->text(), QStringLiteral("Dish"));
    QCOMPARE(c->TextX[1]->cursorPosition(), 4);
    // The next page fill shows the start again.
    f.ws().Pics[1].NewName = l[0].NewName;
    f.refreshList();
    QCOMPARE(f.ShowP1[1]->TextX[1]->cursorPosition(), 0);
}

void tst_Form1::suggestionsAndEnter()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(2));
    f.ws().PicNameList = {"红烧肉\t热菜", "红烧鱼\t热菜", "白切鸡"};
    BuildNameInitials(f.ws());
    ShowP *c = f.ShowP1[0];
    QTest::keyClicks(c->TextX[1], "h");
    QVERIFY(!c->List1->isHidden());
    QCOMPARE(c->List1->count(), 2);
    // Enter with the list shown goes into the list and raises nothing.
    QTest::keyClick(c->TextX[1], Qt::Key_Down);
    QCOMPARE(c->List1->currentRow(), 1);
    QTest::keyClick(c->List1, Qt::Key_Return);
    QCOMPARE(c->TextX[1]->text(), QStringLiteral("红烧鱼"));
    QCOMPARE(c->TextX[2]->text(), QStringLiteral("热菜"));
    QVERIFY(c->List1->isHidden());
    QCOMPARE(f.ws().Pics.at(0).NewName, QStringLiteral("红烧鱼"));
    QCOMPARE(f.ws().Pics.at(0).ClassName, QStringLiteral("热菜"));

    // A line without a tab sets only the name.
    c->TextX[1]->clear();
    QTest::keyClicks(c->TextX[1], "bq");
    QCOMPARE(c->List1->count(), 1);
    QTest::keyClick(c->List1, Qt::Key_Enter);
    QCOMPARE(f.ws().Pics.at(0).NewName, QStringLiteral("白切鸡"));
    QCOMPARE(f.ws().Pics.at(0).ClassName, QStringLiteral("热菜"));
}

void tst_Form1::enterCopiesToTheSelected()
{
    WindowFixture fx;
    PicList l = records(4);
    l[1].Selected = QStringLiteral("1");
    l[3].Selected = QStringLiteral("1");
    l[0].NewName = QStringLiteral("宫保鸡丁");
    Form1 &f = fx.startWith(l);
    // Enter right after a page fill hands over the name the box shows.
    QTest::keyClick(f.ShowP1[0]->TextX[1], Qt::Key_Return);
    QCOMPARE(f.ShowP1[0]->LeiMstrIndex, QStringLiteral("1"));
    QCOMPARE(f.ws().Pics.at(1).NewName, QStringLiteral("宫保鸡丁"));
    QCOMPARE(f.ws().Pics.at(3).NewName, QStringLiteral("宫保鸡丁"));
    QCOMPARE(f.ws().Pics.at(2).NewName, QString());
    QCOMPARE(f.ShowP1[3]->TextX[1]->text(), QStringLiteral("宫保鸡丁"));
    // Enter in the old-name box writes nothing.
    QTest::keyClick(f.ShowP1[2]->TextX[0], Qt::Key_Return);
    QCOMPARE(f.ShowP1[2]->LeiMstrIndex, QStringLiteral("0"));
    QCOMPARE(f.ws().Pics.at(2).NewName, QString());
    // The copied names are unsaved changes: closing asks, and Yes keeps them.
    QVERIFY(f.ws().DataChanged);
    fx.prompter.answers = {true};
    QVERIFY(!f.close());
    QCOMPARE(fx.prompter.shown.size(), 1);
    QCOMPARE(fx.prompter.shown.at(0).text, QStringLiteral("还没有保存,是否取消关闭?"));
    QVERIFY(f.isVisible());
    QVERIFY(fx.endCodes.isEmpty());
    QCOMPARE(f.ws().Pics.at(3).NewName, QStringLiteral("宫保鸡丁"));
}

void tst_Form1::doubleClickCopiesThePath()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(3, QStringLiteral("/photos/菜单/")));
    QWidget *pic = f.ShowP1[1]->Picture1;
    QTest::keyPress(pic, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(f.win().ModKeyState, 6);
    // The window system delivers a double click as a click and then the double click.
    QTest::mouseClick(pic, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(f.ws().Pics.at(1).Selected, QStringLiteral("1"));
    QTest::mouseDClick(pic, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(f.ws().Pics.at(1).Selected, QStringLiteral("1"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/photos/菜单/p1.jpg"));
    QCOMPARE(f.LabelShow->text(), QStringLiteral("复制原文件地址成功!"));
    QTest::keyRelease(pic, Qt::Key_Alt, Qt::ControlModifier);
    // Without modifiers the double click only toggles the box (with its first click).
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(pic, Qt::LeftButton);
    QTest::mouseDClick(pic, Qt::LeftButton);
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    QCOMPARE(f.ws().Pics.at(1).Selected, QStringLiteral("0"));
}

void tst_Form1::ctrlFGoesToTheSearchBox()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(3));
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.ShowP1[0]->TextX[1]->setFocus();
    QTest::keyClick(f.ShowP1[0]->TextX[1], Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.TextSS->hasFocus());
    QCOMPARE(f.win().ModKeyState, 0);
}

void tst_Form1::runRefusesListCommands()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(20));
    const PicList before = f.ws().Pics;
    bool disabledInside = false;
    {
        auto run = f.context().guard.tryStart();
        QVERIFY(run.has_value());
        // A click on a cell and typing arrive while the run pumps events.
        QTimer::singleShot(0, &f, [&] {
            disabledInside = !f.MnFileOpen->isEnabled() && !f.Command1->isEnabled() && !f.MnZhiXEnter->isEnabled()
                && !f.CommandSS->isEnabled() && f.ShowHNamcLB->isEnabled() && f.MnSheZhiPicHL->isEnabled();
            QTest::mouseClick(f.ShowP1[2]->Picture1, Qt::LeftButton);
            QTest::keyClicks(f.ShowP1[3]->TextX[1], "x");
            QVERIFY(!f.context().guard.tryStart().has_value());
        });
        for (int i = 1; i <= 3; ++i)
            f.ShowJDT(3, i);
        // Paging stays live.
        f.VScroll1->setValue(2);
        QCOMPARE(f.win().CurPage, 2);
    }
    QVERIFY(disabledInside);
    QCOMPARE(f.ws().Pics, before);
    QVERIFY(!f.ws().DataChanged);
    QVERIFY(f.MnFileOpen->isEnabled());
    QVERIFY(!f.MnDataSanChan->isEnabled()); // still needs a login
    f.setUploadEnabled(true);
    QVERIFY(f.MnDataSanChan->isEnabled());
}

void tst_Form1::progressBar_data()
{
    QTest::addColumn<int>("maxI");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("width"); // of a 200-pixel track; -1 keeps the previous width
    QTest::addColumn<bool>("shown");
    QTest::addRow("10 and 1") << 10 << 1 << 20 << true;
    QTest::addRow("10 and 5") << 10 << 5 << 100 << true;
    QTest::addRow("10 and 10") << 10 << 10 << 200 << false;
    QTest::addRow("10 and 11") << 10 << 11 << 200 << false;
    QTest::addRow("0 and 0") << 0 << 0 << 200 << false;
    QTest::addRow("1 and 1") << 1 << 1 << 200 << false;
    QTest::addRow("0 and -1") << 0 << -1 << -1 << true;
    QTest::addRow("10 and -1") << 10 << -1 << -1 << true;
}

void tst_Form1::progressBar()
{
    QFETCH(int, maxI);
    QFETCH(int, pos);
    QFETCH(int, width);
    QFETCH(bool, shown);
    JDTiao bar;
    bar.resize(200, 20);
    bar.show();
    bar.ShowJDT(10, 3); // 60 pixels before
    QCOMPARE(bar.Picture2->width(), 60);
    bar.ShowJDT(maxI, pos);
    QCOMPARE(bar.Picture2->width(), width < 0 ? 60 : width);
    QCOMPARE(bar.Picture2->isVisible(), shown);
    QCOMPARE(bar.Picture2->height(), 20);
    // A resize hides the bar until the next call.
    bar.ShowJDT(10, 5);
    bar.resize(300, 20);
    QVERIFY(!bar.Picture2->isVisible());
    QCOMPARE(bar.Picture2->width(), 300);
}

QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
