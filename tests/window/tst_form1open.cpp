// The opening side of the main window on the offscreen platform: the two password dialogs as the
// operator meets them, a protected data file opened from the command line and from a folder, the
// password menu, drops on the window and on the cell panel, and the auto-read box and its timer.
#include "../workspace/picturefiles.h"
#include "windowfixture.h"

#include "records/picdatafile.h"
#include "records/scrambler.h"
#include "window/frmlogin.h"
#include "window/jiami.h"
#include "window/showp.h"
#include "window/vbcheckbox.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Acts on the next modal dialog of type T once it is shown (the caller then opens it with exec).
template<typename T>
void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    auto left = std::make_shared<int>(300);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, left] {
        auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget());
        const bool shown = dlg && dlg->isVisible();
        if (shown || --*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
        if (shown)
            act(dlg);
    });
    timer->start();
}

// Types text key by key, Chinese characters included (as an input method commits them).
void type(QLineEdit *box, const QString &text)
{
    box->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

QString scrambled(const QString &p) { return GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), p); }

void drop(QWidget *target, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

QStringList fileNames(const PicList &list)
{
    QStringList names;
    for (const PicRecord &r : list)
        names << r.FileName;
    return names;
}

} // namespace

class tst_Form1Open : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testpics::standardThumbnails(); }

    void loginDialog();
    void loginDialogEscape();
    void jiaMiDialog();
    void protectedFileOnTheCommandLine_data();
    void protectedFileOnTheCommandLine();
    void folderOnTheCommandLineImportsInTheWindow();
    void protectedFolderCancelledKeepsWorkspace();
    void passwordMenuChangesThePassword();
    void passwordMenuWithoutPassword();
    void drops();
    void autoReadBoxArmsTheTimer();
    void openMenuAndReadNewPictures();
    void namesOutsideTheCodePageImportedRenamedAndUndone();

private:
    // A folder with a data file of two records, protected by password.
    static QString protectedFolder(const QString &root, const QString &password)
    {
        const QString folder = root + QStringLiteral("/locked/");
        QDir().mkpath(folder);
        WorkspaceState s;
        s.PicFolder = folder;
        s.Pics = records(2, folder);
        s.Pics[0].DataFilePassword = scrambled(password);
        SaveSZModule::SavePicData(s);
        return folder;
    }
};

// "请输入文件密码": the password box shows "*", Enter confirms; the right password is left for the
// activation and the prompt closes; a wrong one shows "密码不正确" and the prompt closes too.
void tst_Form1Open::loginDialog()
{
    WindowFixture fx;
    Form1 &f = fx.make();
    f.win().FilePassword = QStringLiteral("Secret");

    frmLogin dlg(f.context());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("请输入文件密码"));
    QCOMPARE(dlg.lblLabels->text(), QStringLiteral("密码(&P):"));
    QCOMPARE(dlg.txtPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(dlg.cmdOK->text(), QStringLiteral("确定&E"));
    QCOMPARE(dlg.cmdCancel->text(), QStringLiteral("取消&C"));
    QVERIFY(dlg.cmdOK->isDefault());

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    type(dlg.txtPassword, QStringLiteral("secret"));
    QTest::keyClick(dlg.txtPassword, Qt::Key_Return);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(fx.prompter.messages(), QStringList {"密码不正确"});
    QVERIFY(f.win().EnteredPassword.isEmpty());

    dlg.show();
    type(dlg.txtPassword, QStringLiteral("Secret"));
    QTest::keyClick(dlg.txtPassword, Qt::Key_Enter);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(f.win().EnteredPassword, QStringLiteral("Secret"));
    QCOMPARE(fx.prompter.messages().size(), 1);
}

void tst_Form1Open::loginDialogEscape()
{
    WindowFixture fx;
    Form1 &f = fx.make();
    f.win().PwdChangeMode = true;
    frmLogin dlg(f.context());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!f.win().PwdChangeMode);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

// "加密文件": differing entries keep the dialog open as typed; equal ones set the password.
void tst_Form1Open::jiaMiDialog()
{
    WindowFixture fx;
    Form1 &f = fx.make();
    JiaMi dlg(f.context());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("加密文件"));
    QCOMPARE(dlg.Label1[0]->text(), QStringLiteral("请输入密码:"));
    QCOMPARE(dlg.Label1[1]->text(), QStringLiteral("请再次输入密码:"));
    QCOMPARE(dlg.Text1[0]->echoMode(), QLineEdit::Password);
    QCOMPARE(dlg.Text1[1]->echoMode(), QLineEdit::Password);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    type(dlg.Text1[0], QStringLiteral("abc"));
    type(dlg.Text1[1], QStringLiteral("abd"));
    QTest::keyClick(dlg.Text1[1], Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.Text1[1]->text(), QStringLiteral("abd"));
    QCOMPARE(fx.prompter.messages(), QStringList {"两次密码不一致，请重新输入"});
    QVERIFY(!f.ws().DataChanged);

    dlg.Text1[1]->clear();
    type(dlg.Text1[1], QStringLiteral("abc"));
    QTest::mouseClick(dlg.OKButton, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(f.ws().Pics[0].DataFilePassword, scrambled(QStringLiteral("abc")));
    QVERIFY(f.ws().DataChanged);
    QCOMPARE(fx.prompter.messages().last(), QStringLiteral("密码设置完成!"));
}

void tst_Form1Open::protectedFileOnTheCommandLine_data()
{
    QTest::addColumn<QString>("name"); // what is given after the folder
    QTest::newRow("the data file") << QStringLiteral("Photodata.qbz");
    QTest::newRow("its folder") << QString();
}

// A protected data file given on the command line, or its folder: the prompt comes before the
// window, and the file is loaded once the window is active.
void tst_Form1Open::protectedFileOnTheCommandLine()
{
    QFETCH(QString, name);
    WindowFixture fx;
    const QString folder = protectedFolder(fx.dir.path(), QStringLiteral("Secret"));
    Form1 &f = fx.make();
    bool windowShownAtPrompt = true;
    whenShown<frmLogin>([&](frmLogin *dlg) {
        windowShownAtPrompt = f.isVisible();
        type(dlg->txtPassword, QStringLiteral("Secret"));
        QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
    });
    fx.start({folder + name});
    QVERIFY(!windowShownAtPrompt);
    QCOMPARE(f.ws().PicFolder, folder);
    QTRY_COMPARE(fileNames(f.ws().Pics), (QStringList {"p0.jpg", "p1.jpg"}));
    QVERIFY(f.win().EnteredPassword.isEmpty());
}

// A folder without a data file given on the command line is imported in the window already shown:
// the import's caption appears on a visible window, and the folder gets its data file.
void tst_Form1Open::folderOnTheCommandLineImportsInTheWindow()
{
    WindowFixture fx;
    const QString folder = fx.dir.path() + QStringLiteral("/shoot/");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(testpics::jpeg(folder + QStringLiteral("a.jpg"), 1));
    QVERIFY(testpics::jpeg(folder + QStringLiteral("b.jpg"), 2));
    Form1 &f = fx.make();
    QStringList shownCaptions;
    QObject::connect(&f, &QWidget::windowTitleChanged, &f, [&](const QString &caption) {
        if (f.isVisible())
            shownCaptions << caption;
    });
    fx.start({folder});
    QVERIFY2(shownCaptions.contains(QStringLiteral("Tavrinshel  总 2 第 1")), qPrintable(shownCaptions.join(" | ")));
    QCOMPARE(fileNames(f.ws().Pics), (QStringList {"a.jpg", "b.jpg"}));
    QVERIFY(QFileInfo(folder + QStringLiteral("Photodata.qbz")).isFile());
    QVERIFY(fx.prompter.shown.isEmpty());
}

// Cancelling the prompt of a protected folder keeps the workspace it had, so a save goes to the
// folder shown.
void tst_Form1Open::protectedFolderCancelledKeepsWorkspace()
{
    WindowFixture fx;
    const QString folder = protectedFolder(fx.dir.path(), QStringLiteral("Secret"));
    Form1 &f = fx.startWith(records(3, fx.dir.path() + QStringLiteral("/")));
    f.ws().PicFolder = fx.dir.path() + QStringLiteral("/");
    f.setStatus(QStringLiteral("earlier"));
    whenShown<frmLogin>([](frmLogin *dlg) { QTest::mouseClick(dlg->cmdCancel, Qt::LeftButton); });
    f.OpenPath(folder);
    f.Form_Activate();
    QCOMPARE(f.ws().PicFolder, fx.dir.path() + QStringLiteral("/"));
    QCOMPARE(f.ws().Pics.size(), 3);
    QCOMPARE(f.LabelShow->text(), QStringLiteral("earlier"));
}

// The menu with a password set: the prompt in change mode, then JiaMi over it; two empty boxes
// remove the password.
void tst_Form1Open::passwordMenuChangesThePassword()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(2));
    f.ws().Pics[0].DataFilePassword = scrambled(QStringLiteral("Secret"));
    f.win().FilePassword = QStringLiteral("Secret");
    bool jiaMiShown = false;
    whenShown<frmLogin>([&](frmLogin *dlg) {
        QVERIFY(f.win().PwdChangeMode);
        whenShown<JiaMi>([&](JiaMi *j) {
            jiaMiShown = true;
            QTest::mouseClick(j->OKButton, Qt::LeftButton);
        });
        type(dlg->txtPassword, QStringLiteral("Secret"));
        QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
    });
    QCOMPARE(f.MnSheZhiMM->text(), QStringLiteral("加密文件(&M)"));
    f.MnSheZhiMM->trigger();
    QVERIFY(jiaMiShown);
    QCOMPARE(f.ws().Pics[0].DataFilePassword, QString());
    QVERIFY(f.ws().DataChanged);
    QVERIFY(!f.win().PwdChangeMode);
    QVERIFY(f.win().EnteredPassword.isEmpty());
}

void tst_Form1Open::passwordMenuWithoutPassword()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(2));
    whenShown<JiaMi>([](JiaMi *j) {
        type(j->Text1[0], QStringLiteral("新密码"));
        type(j->Text1[1], QStringLiteral("新密码"));
        QTest::keyClick(j->Text1[1], Qt::Key_Return);
    });
    f.MnSheZhiMM_Click();
    QCOMPARE(f.ws().Pics[0].DataFilePassword, scrambled(QStringLiteral("新密码")));
}

// The same drop on the window and on the cell panel: picture files by extension, the rest ignored;
// one folder is opened.
void tst_Form1Open::drops()
{
    WindowFixture fx;
    Form1 &f = fx.startWith(records(1, fx.dir.path() + QStringLiteral("/")));
    const QString other = fx.dir.path() + QStringLiteral("/other/");
    QDir().mkpath(other);
    QVERIFY(testpics::jpeg(other + "a.jpg", 1));
    QVERIFY(testpics::bytes(other + "notes.txt", "x"));
    QVERIFY(testpics::tiff(other + "b.TIF", 2));
    QVERIFY(testpics::psd(other + "c.psd", 3));

    drop(f.PictureBAN, {other + "a.jpg", other + "notes.txt", other + "b.TIF"});
    QCOMPARE(fileNames(f.ws().Pics), (QStringList {"p0.jpg", "a.jpg", "b.TIF"}));
    QCOMPARE(f.ws().PicFolder, other);
    QCOMPARE(f.LabelShow->text(), QString());

    drop(&f, {other + "c.psd", other + "a.jpg"});
    QCOMPARE(fileNames(f.ws().Pics), (QStringList {"p0.jpg", "a.jpg", "b.TIF", "c.psd"}));
    QCOMPARE(f.ws().Pics.last().Folder, other);

    const QString shoot = fx.dir.path() + QStringLiteral("/shoot");
    QDir().mkpath(shoot);
    QVERIFY(testpics::jpeg(shoot + "/z.jpg", 9));
    drop(&f, {shoot});
    QCOMPARE(fileNames(f.ws().Pics), QStringList {"z.jpg"});
    QVERIFY(QFileInfo(shoot + "/Photodata.qbz").isFile());
}

// Ticking the box arms the 500 ms timer, unticking stops it; while a search is shown the box is
// grey and the timer keeps its state.
void tst_Form1Open::autoReadBoxArmsTheTimer()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    QCOMPARE(f.TimerAutoR->interval(), 500);
    QVERIFY(!f.TimerAutoR->isActive());
    QTest::mouseClick(f.CheckAutoR, Qt::LeftButton);
    QCOMPARE(f.CheckAutoR->value(), 1);
    QVERIFY(f.TimerAutoR->isActive());
    f.ws().Searching = true;
    f.CheckAutoR->setValue(2);
    QVERIFY(f.TimerAutoR->isActive());
    f.ws().Searching = false;
    QTest::mouseClick(f.CheckAutoR, Qt::LeftButton);
    QCOMPARE(f.CheckAutoR->value(), 0);
    QVERIFY(!f.TimerAutoR->isActive());

    // Armed on a folder, a new file shows up in the grid by itself.
    const QString shoot = fx.dir.path() + QStringLiteral("/shoot/");
    QDir().mkpath(shoot);
    QVERIFY(testpics::jpeg(shoot + "a.jpg", 1));
    f.OpenPath(shoot);
    QCOMPARE(f.ws().Pics.size(), 1);
    QTest::mouseClick(f.CheckAutoR, Qt::LeftButton);
    QVERIFY(testpics::jpeg(shoot + "b.jpg", 2));
    QTRY_COMPARE_WITH_TIMEOUT(f.ws().Pics.size(), 2, 5000);
    QTRY_COMPARE(f.LabelAuto->text(), QString());
}

void tst_Form1Open::openMenuAndReadNewPictures()
{
    WindowFixture fx;
    Form1 &f = fx.start();
    const QString shoot = fx.dir.path() + QStringLiteral("/shoot");
    QDir().mkpath(shoot);
    QVERIFY(testpics::jpeg(shoot + "/a.jpg", 1));
    fx.prompter.folders << shoot;
    f.MnFileOpen->trigger();
    QCOMPARE(fileNames(f.ws().Pics), QStringList {"a.jpg"});
    QCOMPARE(f.windowTitle(), f.pagingCaption());
    QVERIFY(testpics::jpeg(shoot + "/b.jpg", 2));
    fx.prompter.answers << true;
    f.MnFileDuQi->trigger();
    QCOMPARE(fileNames(f.ws().Pics), (QStringList {"a.jpg", "b.jpg"}));
    QVERIFY(f.MnFileOpen->isEnabled());
}

// A shoot whose file names hold characters outside code page 936, worked through from the window:
// those originals are left out of the import and named after it, and never touched; the others are
// imported, named in the cells (characters outside the code page dropped as they are pasted),
// renamed, and put back by the undo after a restart that read the workspace from its data file.
void tst_Form1Open::namesOutsideTheCodePageImportedRenamedAndUndone()
{
    WindowFixture fx;
    const QString shoot = fx.dir.path() + QStringLiteral("/shoot/");
    QDir().mkpath(shoot);
    const QStringList outside{QStringLiteral("crème_brûlée.jpg"), QStringLiteral("라면.jpg")};
    const QStringList inside{QStringLiteral("Café_01.jpg"), QStringLiteral("宫保鸡丁.jpg")};
    int seed = 1;
    for (const QString &name : outside + inside)
        QVERIFY(testpics::jpeg(shoot + name, seed++));
    QFile outsideFile(shoot + outside.at(0));
    QVERIFY(outsideFile.open(QIODevice::ReadOnly));
    const QByteArray outsideBytes = outsideFile.readAll();
    outsideFile.close();

    Form1 &f = fx.start({shoot});
    QCOMPARE(fileNames(f.ws().Pics), inside);
    QCOMPARE(fx.prompter.messages().size(), 1);
    for (const QString &name : outside)
        QVERIFY2(fx.prompter.messages().at(0).contains(name), qPrintable(fx.prompter.messages().at(0)));

    // Named in the cells: an emoji pasted into the first name is dropped, the class typed.
    QGuiApplication::clipboard()->setText(QStringLiteral("Soup\U0001F35C"));
    QTest::keyClick(f.ShowP1[0]->TextX[1], Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(f.ShowP1[1]->TextX[1], "Tea");
    type(f.ShowP1[1]->TextX[2], QStringLiteral("热菜"));
    QCOMPARE(f.ws().Pics.at(0).NewName, QStringLiteral("Soup"));
    fx.prompter.shown.clear();
    f.MnZhiXEnter->trigger();
    QCOMPARE(fx.prompter.messages(), QStringList{QStringLiteral("完成")});
    QVERIFY(QFile::exists(shoot + "Soup.jpg"));
    QVERIFY(QFile::exists(shoot + QStringLiteral("热菜/Tea.jpg")));
    for (const QString &name : outside)
        QVERIFY(QFile::exists(shoot + name));

    // A restart reads the workspace back from its data file; the undo puts the old names back.
    fx.form.reset();
    Form1 &again = fx.start({shoot});
    QCOMPARE(fileNames(again.ws().Pics), inside);
    QCOMPARE(again.ws().Pics.at(0).RenamedTo, QStringLiteral("Soup"));
    fx.prompter.shown.clear();
    again.MnZhiXHuanY->trigger();
    QCOMPARE(fx.prompter.messages(), QStringList{QStringLiteral("完成")});
    for (const QString &name : outside + inside)
        QVERIFY2(QFile::exists(shoot + name), qPrintable(name));
    QVERIFY(!QFile::exists(shoot + "Soup.jpg"));
    QVERIFY(!QFile::exists(shoot + QStringLiteral("热菜/Tea.jpg")));
    QVERIFY(outsideFile.open(QIODevice::ReadOnly));
    QCOMPARE(outsideFile.readAll(), outsideBytes);
}

QTEST_MAIN(tst_Form1Open)
#include "tst_form1open.moc"
