// The main window's settings, About, login, upload and connection-test handlers, with the real
// window, the real dialogs, and the loopback PostgreSQL and FTP servers.
#include "windowfixture.h"

#include "../library/ftpserver.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"

#include "imaging/modulevalues.h"
#include "imaging/vbcolour.h"
#include "library/sjkmodule.h"
#include "platform/textrules.h"
#include "records/md5.h"
#include "window/dialog.h"
#include "window/picnamesetup.h"
#include "workspace/uploadcommands.h"
#include "window/vbcheckbox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <functional>

using SJK_Module::SJKObj;

namespace {

// Runs act on the next modal dialog as soon as it is shown (the caller then opens it).
void onNextModal(std::function<void(QDialog *)> act)
{
    // Polls every 10 ms on a parentless timer and must be armed before the action is triggered,
    // because the triggered dialog's exec blocks and only its own event loop fires this timer.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // Stops and schedules deletion before calling act, so a nested event loop inside act (a
        // click that closes the dialog) cannot fire the timer again; deleteLater keeps the
        // captured lambda alive until act returns.
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

// Reads the background colour of Picture1 and converts it to a VB colour value, so the connection
// test can compare it with plain numbers.
quint32 lamp(Form1 &f) { return toVbColour(f.Picture1->palette().color(QPalette::Window)); }

} // namespace

class tst_Form1Library : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void menuItemsOpenTheirDialogs_data();
    void menuItemsOpenTheirDialogs();
    void thumbnailDialogLeavesTheWindowUsable();
    void gridSizeReachesTheGridAtActivation();
    void nameListReachesThePanel();
    void uploadAsksForALoginFirst();
    void loginEnablesTheUploadWhichPublishes();
    void connectionLamp();

private:
    // Started, with the database object pointed at the test server and the library folders set.
    Form1 &startOnLibrary(WindowFixture &fx);

    PgFixture m_pg;
    FtpServer m_ftp;
};

// Both servers start once for the whole class; if either fails, the error text is reported and no
// test runs.
void tst_Form1Library::initTestCase()
{
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_ftp.start(), qPrintable(m_ftp.error()));
}

// Resets the shared database object first, so it is released while the PostgreSQL server it points
// at is still running.
void tst_Form1Library::cleanupTestCase()
{
    SJKObj.reset();
    m_ftp.stop();
    m_pg.stop();
}

// Order matters: the window starts first, then the database is emptied, SJKObj is pointed at it
// and the tables are created; a failed reset only warns, so the failure shows up later in the test
// that needs the data.
Form1 &tst_Form1Library::startOnLibrary(WindowFixture &fx)
{
    Form1 &f = fx.start();
    QString error;
    if (!m_pg.resetDatabase(&error))
        qWarning("%s", qPrintable(error));
    pointAt(*SJKObj, m_pg);
    SJK_Module::CreateAllTables();
    QDir().mkpath(fx.dir.path() + "/previews");
    QDir().mkpath(fx.dir.path() + "/originals");
    SJKObj->本地小图地址v = fx.dir.path() + "/previews/";
    SJKObj->本地大图地址v = fx.dir.path() + "/originals/";
    // Host, port, user and password go into the static FTPSQLValues, which each test that starts
    // on the library overwrites.
    ConnectionSettings::Values v;
    v[0] = "127.0.0.1";
    v[1] = QString::number(m_ftp.port());
    v[2] = FtpServer::User;
    v[3] = FtpServer::Password;
    ConnectionSettings::FTPSQLValues = v;
    return f;
}

void tst_Form1Library::menuItemsOpenTheirDialogs_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::newRow("FTP/SQL") << "MnSheZhiFTPSQL" << "设置数据信息";
    QTest::newRow("settings address") << "MnSheZhiDQFTPSQLADD" << "设置读取设置地址";
    QTest::newRow("name list") << "MnSheZhiPicName" << "图片名称快捷设置";
    QTest::newRow("grid size") << "MnSheZhiPicHL" << "选项";
    QTest::newRow("About") << "MnHelpAbout" << "关于 Tavrinshel";
    QTest::newRow("login") << "MnDataDL" << "登录数据库";
}

void tst_Form1Library::menuItemsOpenTheirDialogs()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    WindowFixture fx;
    Form1 &f = fx.start();
    // value() returns null for a row name that is not in this map, and the QVERIFY below then
    // fails the row.
    const QMap<QString, QAction *> items{{"MnSheZhiFTPSQL", f.MnSheZhiFTPSQL},
                                         {"MnSheZhiDQFTPSQLADD", f.MnSheZhiDQFTPSQLADD},
                                         {"MnSheZhiPicName", f.MnSheZhiPicName},
                                         {"MnSheZhiPicHL", f.MnSheZhiPicHL},
                                         {"MnHelpAbout", f.MnHelpAbout},
                                         {"MnDataDL", f.MnDataDL}};
    QAction *action = items.value(item);
    QVERIFY(action);
    QString seen;
    bool modal = false;
    // Records the title and modality, then rejects the dialog so that trigger() returns; the last
    // check confirms that nothing modal is left open.
    onNextModal([&](QDialog *d) {
        seen = d->windowTitle();
        modal = d->isModal();
        d->reject();
    });
    action->trigger();
    QCOMPARE(seen, title);
    QVERIFY(modal);
    QVERIFY(!QApplication::activeModalWidget());
}

// The thumbnail dialog is modeless and single: a second trigger returns the same instance and
// keeps the text typed into it.
void tst_Form1Library::thumbnailDialogLeavesTheWindowUsable()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    f.NmFileSZ->trigger();
    Dialog *d = Dialog::instance();
    QVERIFY(d && d->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    d->Text1->setText("321");
    f.NmFileSZ->trigger();
    QCOMPARE(Dialog::instance(), d);
    QCOMPARE(d->Text1->text(), QString("321"));
    // While a run that reads the box holds the guard (the import's workers), the menu item and
    // the dialog's OK wait; the upload does not read the box, so both stay usable during it.
    {
        // The token from tryStart holds the guard until the end of the block, and releasing it
        // enables the OK button and the menu item again; with ThumbnailBox::Unused only MnFileOpen
        // is disabled.
        auto run = f.context().guard.tryStart();
        QVERIFY(run);
        QVERIFY(!d->OKButton->isEnabled());
        QVERIFY(!f.NmFileSZ->isEnabled());
    }
    QVERIFY(d->OKButton->isEnabled());
    QVERIFY(f.NmFileSZ->isEnabled());
    {
        auto upload = f.context().guard.tryStart(RunGuard::ThumbnailBox::Unused);
        QVERIFY(upload);
        QVERIFY(d->OKButton->isEnabled());
        QVERIFY(f.NmFileSZ->isEnabled());
        QVERIFY(!f.MnFileOpen->isEnabled());
    }
    QTest::mouseClick(d->OKButton, Qt::LeftButton);
    QTRY_VERIFY(!Dialog::instance());
    // The typed 321 pixels become twips as 321 * TwipsPerPixel, rounded half to even, so a product
    // ending in .5 goes to the even neighbour.
    QCOMPARE(PicDataModule::ThumbW, qint32(platform::roundHalfEven(321 * double(PicDataModule::TwipsPerPixel))));
}

// With 10 records on a 2 by 2 grid, PageSize is 4 and PageCount is ceil(10 / 4) = 3; the relayout
// on activation moves the page from 2 back to 1, and the scroll bar follows.
void tst_Form1Library::gridSizeReachesTheGridAtActivation()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(10));
    f.win().CurPage = 2;
    onNextModal([](QDialog *d) {
        d->findChild<QLineEdit *>("TextHan")->setText("2");
        d->findChild<QLineEdit *>("TextLie")->setText("2");
        QTest::mouseClick(d->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    });
    f.MnSheZhiPicHL->trigger();
    QCOMPARE(f.win().PageSize, 4);
    // The window takes the focus back from the dialog whenever the platform delivers it; the
    // grid is laid out again then. What the operator sees once it is active again is checked,
    // not whether the activation has already run by this line.
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(!f.win().GridLayoutChanged, 30000);
    QCOMPARE(f.win().CurPage, 1);
    QCOMPARE(f.VScroll1->value(), 1);
    QCOMPARE(f.win().PageCount, 3);
    QVERIFY(f.windowTitle().endsWith(" 行:2 列:2 每页显示:4"));
}

// The box text is split on CRLF. The first line, 热菜, is the class, and each later line becomes one
// list entry shown as "name\tclass". Setting the list must not mark the workspace as changed.
void tst_Form1Library::nameListReachesThePanel()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(2));
    f.FrameCM->show();
    onNextModal([](QDialog *d) {
        auto *ps = qobject_cast<PicNameSetup *>(d);
        QVERIFY(ps);
        ps->setBoxText("热菜\r\n红烧肉\r\n糖醋排骨");
        QTest::mouseClick(ps->OKButton, Qt::LeftButton);
    });
    f.MnSheZhiPicName->trigger();
    f.Form_Activate();
    QCOMPARE(f.ListCM->count(), 2);
    QCOMPARE(f.ListCM->item(0)->text(), QString("红烧肉\t热菜"));
    QVERIFY(!f.ws().DataChanged);
}

// Calls the click slot directly, because the menu item is disabled before login. The login dialog
// comes up in place of the upload question, and rejecting it leaves the item disabled.
void tst_Form1Library::uploadAsksForALoginFirst()
{
    WindowFixture fx;
    Form1 &f = startOnLibrary(fx);
    QVERIFY(!f.MnDataSanChan->isEnabled());
    QString seen;
    onNextModal([&](QDialog *d) {
        seen = d->windowTitle();
        d->reject();
    });
    f.MnDataSanChan_Click();
    QCOMPARE(seen, QString("登录数据库"));
    QVERIFY(fx.prompter.shown.isEmpty()); // no upload question
    QVERIFY(!f.MnDataSanChan->isEnabled());
}

void tst_Form1Library::loginEnablesTheUploadWhichPublishes()
{
    WindowFixture fx;
    Form1 &f = startOnLibrary(fx);
    QVERIFY(QDir().mkpath(fx.dir.path() + "/photos"));
    const QString photos = fx.dir.path() + "/photos/";
    PicList list = records(1, photos);
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(Qt::darkRed);
    QVERIFY(img.save(photos + "p0.jpg", "JPEG"));
    // The MD5 is computed from the file on disk before refresh, so the archived copy and the PICKU
    // row match the real bytes.
    list[0].FileMD5 = WINMD5::FileMD5Hex(photos + "p0.jpg"); // the copy is archived only under its own MD5
    f.ws().Pics = list;
    f.refreshList();

    onNextModal([](QDialog *d) {
        d->findChild<QLineEdit *>("txtUserName")->setText(SJK_Module::defaultAccountUser());
        d->findChild<QLineEdit *>("txtPassword")->setText(SJK_Module::defaultAccountPassword());
        QTest::mouseClick(d->findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    });
    // Logging in with the default account gives exactly one prompter message and enables the
    // upload item.
    f.MnDataDL->trigger();
    QCOMPARE(fx.prompter.messages(), QStringList{"登录成功"});
    QVERIFY(f.MnDataSanChan->isEnabled());

    // The upload writes one PICKU row, copies the original into the originals folder, and enables
    // the item again when it finishes.
    f.MnDataSanChan->trigger(); // the question is answered OK by the scripted prompter
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 1);
    QVERIFY(f.LabelShow->text().startsWith("文件上传FTP成功 "));
    QVERIFY(QFile::exists(fx.dir.path() + "/originals/p0.jpg"));
    QVERIFY(f.windowTitle().startsWith("Tavrinshel  总 1 第 1"));
    QVERIFY(f.MnDataSanChan->isEnabled()); // enabled again after the run
}

void tst_Form1Library::connectionLamp()
{
    WindowFixture fx;
    Form1 &f = startOnLibrary(fx);
    QCOMPARE(lamp(f), 0xC0C0C0u);
    QList<quint32> seen;
    QTimer probe; // sees the lamp while the test runs
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { seen << lamp(f); });

    // The click lands 4 px from the left edge at half height, where the check box indicator sits,
    // so the value toggles.
    QTest::mouseClick(f.CheckCheck, Qt::LeftButton, {}, QPoint(4, f.CheckCheck->height() / 2));
    QCOMPARE(f.CheckCheck->value(), 1);
    QCOMPARE(lamp(f), 0xC000u);
    QCOMPARE(f.LabelShow->text(), QString("已经连接上 127.0.0.1"));

    QTest::mouseClick(f.CheckCheck, Qt::LeftButton, {}, QPoint(4, f.CheckCheck->height() / 2));
    QCOMPARE(f.CheckCheck->value(), 0);
    QCOMPARE(lamp(f), 0xC0C0C0u);
    QCOMPARE(f.LabelShow->text(), QString());

    // Dropping PICKU makes the next connection test fail, which covers the failure colour and
    // message.
    SJKObj->ExecuteSQL("drop table PICKU");
    // An interval of 0 fires whenever events are processed during the test run that setValue
    // starts, so seen collects the colour shown in the middle of the run.
    probe.start(0);
    f.CheckCheck->setValue(1); // from code: runs the test too
    probe.stop();
    QVERIFY2(seen.contains(0xFFFFu), "the lamp is yellow while the test runs");
    // After a failed test the box is unticked from code; the value check confirms it stays at 0
    // and the test does not run again.
    QCOMPARE(f.CheckCheck->value(), 0); // unticked without running the test again
    QCOMPARE(lamp(f), 0xFFu);
    QCOMPARE(f.LabelShow->text(), QString("连接 127.0.0.1 失败"));
}

// QTEST_MAIN creates the application and runs each private slot in declaration order, with each
// data row of the data-driven test run separately.
QTEST_MAIN(tst_Form1Library)
#include "tst_form1library.moc"
