// The data-file password: the menu, the prompt in change mode and the set/change/remove dialog,
// down to what the saved file holds.
#include "recordingwindow.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "records/scrambler.h"
#include "workspace/datapassword.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_DataPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { platform::setSettingsFolder(m_settings.path()); }
    void init();

    void noPasswordOpensJiaMiAtOnce();
    void setPasswordReachesTheFile();
    void differingEntriesKeepTheDialogOpen();
    void changeMode_data();
    void changeMode();
    void openingPromptLeavesThePassword();

private:
    QString header() const { return m_ctx->ws.Pics.first().DataFilePassword; }
    static QString scrambled(const QString &p)
    {
        return GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), p);
    }

    QTemporaryDir m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingWindow> m_window;
    std::unique_ptr<WorkspaceContext> m_ctx;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
};

void tst_DataPassword::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_prompter.reset(); // the old one puts its predecessor back first
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_window = std::make_unique<RecordingWindow>();
    m_ctx = std::make_unique<WorkspaceContext>(*m_window);
    m_ctx->ws.PicFolder = m_dir->path() + QLatin1Char('/');
}

// Without a password the menu opens JiaMi directly; OK with two empty boxes stores "" and still
// reports success.
void tst_DataPassword::noPasswordOpensJiaMiAtOnce()
{
    int logins = 0, jiaMis = 0;
    DataPassword::MnSheZhiMM(*m_ctx, [&] { ++logins; }, [&] { ++jiaMis; });
    QCOMPARE(logins, 0);
    QCOMPARE(jiaMis, 1);
    QVERIFY(!m_ctx->win.PwdChangeMode);
    QVERIFY(DataPassword::JiaMiOk(*m_ctx, QString(), QString()));
    QCOMPARE(header(), QString());
    QVERIFY(m_ctx->ws.DataChanged);
    QCOMPARE(m_prompter->messages(), QStringList {"密码设置完成!"});
}

// A password set in JiaMi is held scrambled in the header and reaches the file at the save.
void tst_DataPassword::setPasswordReachesTheFile()
{
    QVERIFY(DataPassword::JiaMiOk(*m_ctx, QStringLiteral("菜单2024"), QStringLiteral("菜单2024")));
    QCOMPARE(header(), scrambled(QStringLiteral("菜单2024")));
    QVERIFY(header() != QStringLiteral("菜单2024"));
    SaveSZModule::SavePicData(m_ctx->ws);
    QCOMPARE(SaveSZModule::GetPicDataPassword(m_ctx->ws), QStringLiteral("菜单2024"));
}

void tst_DataPassword::differingEntriesKeepTheDialogOpen()
{
    m_ctx->ws.Pics[0].DataFilePassword = scrambled(QStringLiteral("old"));
    QVERIFY(!DataPassword::JiaMiOk(*m_ctx, QStringLiteral("abc"), QStringLiteral("abC")));
    QCOMPARE(m_prompter->messages(), QStringList {"两次密码不一致，请重新输入"});
    QCOMPARE(header(), scrambled(QStringLiteral("old")));
    QVERIFY(!m_ctx->ws.DataChanged);
}

void tst_DataPassword::changeMode_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancelLogin");
    QTest::addColumn<QString>("newFirst");  // "-" cancels JiaMi
    QTest::addColumn<QString>("stored");    // plain password in the header afterwards
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("right password, then removed") << "Secret" << false << "" << "" << QStringList {"密码设置完成!"};
    QTest::newRow("right password, then changed") << "Secret" << false << "New" << "New" << QStringList {"密码设置完成!"};
    QTest::newRow("right password, JiaMi cancelled") << "Secret" << false << "-" << "Secret" << QStringList();
    QTest::newRow("other letter case refused") << "SECRET" << false << "-" << "Secret" << QStringList {"密码不正确"};
    QTest::newRow("empty entry") << "" << false << "-" << "Secret" << QStringList();
    QTest::newRow("prompt cancelled") << "" << true << "-" << "Secret" << QStringList();
}

// With a password set and the file opened with it: the menu opens the prompt in change mode; the
// right password leads to JiaMi. PwdChangeMode is false whatever the way out.
void tst_DataPassword::changeMode()
{
    QFETCH(QString, typed);
    QFETCH(bool, cancelLogin);
    QFETCH(QString, newFirst);
    QFETCH(QString, stored);
    QFETCH(QStringList, messages);
    m_ctx->ws.Pics[0].DataFilePassword = scrambled(QStringLiteral("Secret"));
    m_ctx->win.FilePassword = QStringLiteral("Secret");
    int jiaMis = 0;
    auto jiaMi = [&] {
        ++jiaMis;
        if (newFirst != QLatin1String("-"))
            QVERIFY(DataPassword::JiaMiOk(*m_ctx, newFirst, newFirst));
    };
    DataPassword::MnSheZhiMM(
        *m_ctx,
        [&] {
            QVERIFY(m_ctx->win.PwdChangeMode);
            if (cancelLogin)
                DataPassword::LoginCancel(*m_ctx);
            else
                DataPassword::LoginOk(*m_ctx, typed, jiaMi);
        },
        [] { QFAIL("JiaMi opened without the prompt"); });
    QCOMPARE(jiaMis, typed == QLatin1String("Secret") ? 1 : 0);
    QCOMPARE(header(), stored.isEmpty() ? QString() : scrambled(stored));
    QCOMPARE(m_prompter->messages(), messages);
    QCOMPARE(m_ctx->ws.DataChanged, newFirst != QLatin1String("-"));
    QVERIFY(!m_ctx->win.PwdChangeMode);
    QVERIFY(m_ctx->win.EnteredPassword.isEmpty()); // change mode never loads a file
    QCOMPARE(m_ctx->win.FilePassword, QStringLiteral("Secret")); // the password the file was opened with
}

// Outside change mode the right password is left for the activation; a wrong one is not.
void tst_DataPassword::openingPromptLeavesThePassword()
{
    m_ctx->win.FilePassword = QStringLiteral("Secret");
    DataPassword::LoginOk(*m_ctx, QStringLiteral("nope"), [] {});
    QVERIFY(m_ctx->win.EnteredPassword.isEmpty());
    QVERIFY(!m_ctx->win.PasswordAccepted);
    DataPassword::LoginOk(*m_ctx, QStringLiteral("Secret"), [] { QFAIL("not in change mode"); });
    QCOMPARE(m_ctx->win.EnteredPassword, QStringLiteral("Secret"));
    QVERIFY(m_ctx->win.PasswordAccepted);
    QCOMPARE(m_prompter->messages(), QStringList {"密码不正确"});
}

QTEST_MAIN(tst_DataPassword)
#include "tst_datapassword.moc"
