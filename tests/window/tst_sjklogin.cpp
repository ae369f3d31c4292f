// The database login (member and dialog) against the test PostgreSQL server.
#include "window/frmloginsjk.h"
#include "library/sjkmodule.h"
#include "../library/pgfixture.h"
#include "../library/sjkfixture.h"

#include "platform/program.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using SJK_Module::SJKObj;

// The server is started once for the run, and every test function starts from a reset database
// with the same users. Each login goes through the global SJKObj, which the dialog also uses.
class tst_SJKLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void refusedLogins_data();
    void refusedLogins();
    void successLoadsGroup();
    void wrongPasswordsEndTheProgramAtTheThird();
    void userWithoutLoginRightEndsTheProgram();
    void groupWithoutLoginRight();
    void missingUserTableIsAnError();
    void dialogLooks();
    void dialogSuccessEnablesUpload();
    void dialogFailureSelectsPassword();
    void dialogAfterSuccessStillSaysSuccess();
    void dialogCancel();

private:
    // Inserts a user whose registered flag is true. Group, name and password are bound to the
    // placeholders, while the login right is written into the SQL text.
    void addUser(const QString &name, const QString &password, const QString &group, bool loginRight = true);
    // Returns an empty list when no prompter exists, as after cleanup.
    QStringList messages() const { return m_prompter ? m_prompter->messages() : QStringList(); }

    PgFixture m_pg;
    QTemporaryDir m_settings;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
    // Counts calls of the end-program hook, which stands in for ending the process. A test reads
    // it to see whether a login would have ended the program.
    int m_ended = 0;
};

void tst_SJKLogin::initTestCase()
{
    platform::setSettingsFolder(m_settings.path());
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    // Installed for the whole run, so no refused login really ends the test process.
    platform::setEndProgramHook([this](int) { ++m_ended; });
}

void tst_SJKLogin::cleanupTestCase()
{
    platform::setEndProgramHook({});
    m_pg.stop();
    platform::setSettingsFolder({});
}

void tst_SJKLogin::init()
{
    QString error;
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));
    SJKObj = std::make_unique<SJK>();
    // SJKObj is pointed at the fixture's server before the tables are created, so CreateAllTables
    // and the inserts below reach the test database.
    pointAt(*SJKObj, m_pg);
    SJK_Module::CreateAllTables();
    // A group whose login-system flag is false, for the user refused by its group.
    SJKObj->ExecuteSQL("insert into PIC组名表(组名,登录系统,用户组管理,注册用户,修改用户,删除用户,录入信息,修改信息,删除信息,"
                       "查询数据,分析数据,图片入库,选图,联系人) values('禁组','false','true','false','false','false','false',"
                       "'false','false','false','false','false','true','false')");
    // One user per case: two with full rights, one without their own login right, one in the group
    // without login right, and one in a group that has no row.
    addUser("anna", "Secret1", "录入员组");
    addUser("bert", "pw b", "查看员组");
    addUser("carl", "c", "客户组");
    addUser("dora", "d", "录入员组", false);
    addUser("emil", "e", "禁组");
    addUser("finn", "f", "无此组");
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_ended = 0;
}

void tst_SJKLogin::cleanup()
{
    m_prompter.reset();
    SJKObj.reset();
}

void tst_SJKLogin::addUser(const QString &name, const QString &password, const QString &group, bool loginRight)
{
    SJKObj->ExecuteSQL(QStringLiteral("insert into PIC用户信息表(组名,用户名,密码,注册用户,登录权限) values(?,?,?,'true','%1')")
                           .arg(loginRight ? "true" : "false"),
                       {group, name, password});
}

// Each row is refused with one message and leaves the program running. Blank-only names and
// passwords count as missing. The user lookup and password check compare the text exactly,
// trailing blanks and letter case included. The database name is also case-sensitive. Only a wrong
// password adds to DLjs.
void tst_SJKLogin::refusedLogins_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("wrongCount");
    const QString incomplete = "请把用户名或者密码输入完整！";
    QTest::newRow("empty name") << "" << "x" << "" << incomplete << 0;
    QTest::newRow("blank name") << "   " << "x" << "" << incomplete << 0;
    QTest::newRow("empty password") << "anna" << "" << "" << incomplete << 0;
    QTest::newRow("blank password") << "anna" << "  " << "" << incomplete << 0;
    QTest::newRow("unknown database") << "anna" << "Secret1" << "nodb" << "数据库名称不存在！" << 0;
    QTest::newRow("database in other letter case") << "anna" << "Secret1" << "PICLIB" << "数据库名称不存在！" << 0;
    QTest::newRow("unknown user") << "zoe" << "x" << "" << "该用户不存在!" << 0;
    QTest::newRow("trailing blank looked up as typed") << "anna " << "Secret1" << "" << "该用户不存在!" << 0;
    QTest::newRow("password in other letter case") << "anna" << "secret1" << "" << "密码不正确!" << 1;
    QTest::newRow("password with trailing blank") << "anna" << "Secret1 " << "" << "密码不正确!" << 1;
}

void tst_SJKLogin::refusedLogins()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, message);
    QFETCH(int, wrongCount);
    if (!database.isEmpty())
        SJKObj->数据库名称 = database;
    // The login returns true even when refused; the tests see false only when the program is
    // ended.
    QVERIFY(SJKObj->登录数据库(user, password));
    QCOMPARE(messages(), QStringList{message});
    QVERIFY(!SJKObj->是否登录成功v);
    QCOMPARE(SJKObj->DLjs, wrongCount);
    QCOMPARE(SJKObj->用户名, QString());
    QCOMPARE(SJKObj->登录密码, QString());
    QCOMPARE(m_ended, 0);
}

// A successful login loads the group's rights flags. A second login on the same object replaces
// them with the other group's flags.
void tst_SJKLogin::successLoadsGroup()
{
    SJK &sjk = *SJKObj;
    QVERIFY(sjk.登录数据库("bert", "pw b"));
    QVERIFY(messages().isEmpty());
    QVERIFY(sjk.是否登录成功v);
    QCOMPARE(sjk.当前用户v, QStringLiteral("bert"));
    QCOMPARE(sjk.用户名, QStringLiteral("bert"));
    QCOMPARE(sjk.登录密码, QStringLiteral("pw b"));
    QCOMPARE(sjk.当前组名v, QStringLiteral("查看员组"));
    QVERIFY(sjk.登录系统v && sjk.选图v);
    QVERIFY(!sjk.用户组管理v && !sjk.图片入库v && !sjk.联系人v);
    QVERIFY(sjk.登录数据库("tumbo", "tumbo"));
    QCOMPARE(sjk.当前组名v, QStringLiteral("管理员组"));
    QVERIFY(sjk.用户组管理v && sjk.图片入库v && sjk.联系人v && sjk.删除信息v);
}

// DLjs lives in the SJK object and counts wrong passwords across users. The third one ends the
// program, and the call returns false.
void tst_SJKLogin::wrongPasswordsEndTheProgramAtTheThird()
{
    SJK &sjk = *SJKObj;
    QVERIFY(sjk.登录数据库("anna", "x"));
    QVERIFY(sjk.登录数据库("bert", "x"));
    QCOMPARE(sjk.DLjs, 2);
    QVERIFY(sjk.登录数据库("tumbo", "tumbo")); // a success does not reset the count
    QCOMPARE(sjk.DLjs, 2);
    QCOMPARE(m_ended, 0);
    QVERIFY(!sjk.登录数据库("carl", "x"));
    QCOMPARE(m_ended, 1);
    QCOMPARE(messages(), (QStringList{"密码不正确!", "密码不正确!", "密码不正确!"}));
}

void tst_SJKLogin::userWithoutLoginRightEndsTheProgram()
{
    QVERIFY(!SJKObj->登录数据库("dora", "d"));
    QCOMPARE(m_ended, 1);
    QCOMPARE(messages(), QStringList{QStringLiteral("此用户未取得“登录”权限")});
    QVERIFY(!SJKObj->是否登录成功v);
}

// A group without login right and a group with no row both give the same message. No attempt ends
// the program.
void tst_SJKLogin::groupWithoutLoginRight()
{
    SJK &sjk = *SJKObj;
    QVERIFY(sjk.登录数据库("emil", "e"));
    QVERIFY(sjk.登录数据库("finn", "f")); // the group row is missing
    QCOMPARE(messages(), (QStringList{"此用户组未取得“登录”权限", "此用户组未取得“登录”权限"}));
    QVERIFY(!sjk.是否登录成功v);
    // The missing group's lookup does not overwrite the group name, which still names the previous
    // attempt's group.
    QCOMPARE(sjk.当前组名v, QStringLiteral("禁组"));
    QCOMPARE(m_ended, 0);
    // An earlier login leaves 登录系统v set, so a user of a missing group then gets in.
    QVERIFY(sjk.登录数据库("anna", "Secret1"));
    QVERIFY(sjk.登录数据库("finn", "f"));
    QCOMPARE(sjk.用户名, QStringLiteral("finn"));
    QCOMPARE(sjk.当前组名v, QStringLiteral("录入员组"));
}

void tst_SJKLogin::missingUserTableIsAnError()
{
    SJKObj->ExecuteSQL("drop table PIC用户信息表");
    QVERIFY(SJKObj->登录数据库("anna", "Secret1"));
    // A missing user table ends the attempt with this error message and leaves the login
    // unsuccessful.
    QCOMPARE(messages(), QStringList{QStringLiteral("有错误,91 ,请重试")});
    QVERIFY(!SJKObj->是否登录成功v);
}

void tst_SJKLogin::dialogLooks()
{
    frmLoginSJK dlg;
    QCOMPARE(dlg.windowTitle(), QStringLiteral("登录数据库"));
    QCOMPARE(dlg.lblLabels[0]->text(), QStringLiteral("用户名称(&U):"));
    QCOMPARE(dlg.lblLabels[1]->text(), QStringLiteral("密码(&P):"));
    QCOMPARE(dlg.cmdOK->text(), QStringLiteral("确定"));
    QCOMPARE(dlg.cmdCancel->text(), QStringLiteral("取消"));
    QVERIFY(dlg.cmdOK->isDefault());
    QCOMPARE(dlg.txtPassword->echoMode(), QLineEdit::Password);
    QVERIFY(dlg.txtUserName->text().isEmpty() && dlg.txtPassword->text().isEmpty());
    dlg.txtPassword->setText("abc");
    QCOMPARE(dlg.txtPassword->displayText(), QStringLiteral("***"));
}

// Return in the password box presses the default button. Success emits loginSucceeded once, shows
// 登录成功, and accepts the dialog.
void tst_SJKLogin::dialogSuccessEnablesUpload()
{
    frmLoginSJK dlg;
    QSignalSpy enabled(&dlg, &frmLoginSJK::loginSucceeded);
    dlg.show();
    dlg.txtUserName->setText("anna");
    dlg.txtPassword->setText("Secret1");
    QTest::keyClick(dlg.txtPassword, Qt::Key_Return); // 确定 is the default button
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(messages(), QStringList{QStringLiteral("登录成功")});
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

// Each wrong password through the dialog shows two messages: the login's own, then the dialog's
// retry notice titled 登录. Focus returns to the password box with its whole text selected. DLjs
// belongs to SJKObj, so the third dialog's failure ends the program. Its retry notice is then not
// shown, which is why the list has five messages.
void tst_SJKLogin::dialogFailureSelectsPassword()
{
    int shown = 0;
    for (const char *user : {"anna", "bert"}) {
        frmLoginSJK dlg; // a fresh dialog each time: the count is the run's
        QSignalSpy enabled(&dlg, &frmLoginSJK::loginSucceeded);
        dlg.show();
        dlg.txtUserName->setText(QString::fromLatin1(user));
        dlg.txtPassword->setText("wrong pw");
        dlg.cmdOK->click();
        QVERIFY(dlg.isVisible());
        QCOMPARE(enabled.count(), 0);
        QCOMPARE(dlg.focusWidget(), dlg.txtPassword);
        QCOMPARE(dlg.txtPassword->selectedText(), QStringLiteral("wrong pw"));
        QCOMPARE(dlg.txtUserName->text(), QString::fromLatin1(user));
        shown += 2;
        QCOMPARE(m_prompter->shown.size(), shown);
        QCOMPARE(m_prompter->shown.last().text, QStringLiteral("无效的密码，请重试!"));
        QCOMPARE(m_prompter->shown.last().title, QStringLiteral("登录"));
    }
    frmLoginSJK third;
    third.show();
    third.txtUserName->setText("carl");
    third.txtPassword->setText("wrong");
    third.cmdOK->click();
    QCOMPARE(m_ended, 1);
    QCOMPARE(messages(), (QStringList{"密码不正确!", "无效的密码，请重试!", "密码不正确!", "无效的密码，请重试!", "密码不正确!"}));
}

// An earlier success leaves the success flag set on SJKObj. A wrong password then counts once in
// DLjs, yet the dialog still reports 登录成功 and emits loginSucceeded.
void tst_SJKLogin::dialogAfterSuccessStillSaysSuccess()
{
    QVERIFY(SJKObj->登录数据库("tumbo", "tumbo"));
    frmLoginSJK dlg;
    QSignalSpy enabled(&dlg, &frmLoginSJK::loginSucceeded);
    dlg.show();
    dlg.txtUserName->setText("anna");
    dlg.txtPassword->setText("nope");
    dlg.cmdOK->click();
    QCOMPARE(messages(), (QStringList{"密码不正确!", "登录成功"}));
    QCOMPARE(SJKObj->DLjs, 1);
    QCOMPARE(enabled.count(), 1);
}

// Esc rejects the dialog without a login attempt: no message, and no successful login.
void tst_SJKLogin::dialogCancel()
{
    frmLoginSJK dlg;
    dlg.show();
    dlg.txtUserName->setText("anna");
    dlg.txtPassword->setText("Secret1");
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(messages().isEmpty());
    QVERIFY(!SJKObj->是否登录成功v);
}

QTEST_MAIN(tst_SJKLogin)
#include "tst_sjklogin.moc"
