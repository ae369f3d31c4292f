// The SQL Server path on the wire: the database class connects through QODBC, unixODBC and FreeTDS
// (driver "SQL SERVER") to a TDS stand-in of ours that records the LOGIN7 packet, so what the
// server would receive as user, password and database is compared with what was typed. Then the
// statement bound: a server that takes the login and never answers again.
#include "library/connectionsettings.h"
#include "library/sjk.h"
#include "library/sjkmodule.h"
#include "library/sjktransaction.h"
#include "tdsfixture.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Control characters and everything outside ASCII as \uXXXX, so a stray NUL shows in a failure.
QString visible(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c.unicode() < 32 || c.unicode() > 126)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return QLatin1Char('[') + out + QLatin1Char(']');
}

} // namespace

class tst_SqlServerLogin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginCarriesValuesExactly_data();
    void loginCarriesValuesExactly();
    void valueThatCannotBeSentIsRefused_data();
    void valueThatCannotBeSentIsRefused();
    void statementsAreBounded();
    void watchdogBoundsWhatTheDriverDoesNot();
    void pictureLockAnswerIsReadFromItsRow_data();
    void pictureLockAnswerIsReadFromItsRow();
    void failedCommitIsNoRefusal_data();
    void failedCommitIsNoRefusal();

private:
    void pointAt(SJK &sjk, quint16 port, const QString &user, const QString &password, const QString &database);
    QTemporaryDir m_settings;
};

void tst_SqlServerLogin::initTestCase() { platform::setSettingsFolder(m_settings.path()); }

void tst_SqlServerLogin::cleanupTestCase() { platform::setSettingsFolder({}); }

void tst_SqlServerLogin::pointAt(SJK &sjk, quint16 port, const QString &user, const QString &password,
                                 const QString &database)
{
    ConnectionSettings::Values v;
    v[4] = QStringLiteral("127.0.0.1");
    v[5] = QString::number(port);
    v[6] = user;
    v[7] = password;
    v[10] = database;
    sjk.fillFromSettings(v);
    sjk.setLoginTimeout(5);
}

void tst_SqlServerLogin::loginCarriesValuesExactly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::newRow("plain") << "sa" << "plainpw" << "PicLib";
    QTest::newRow("semicolon") << "s;a" << "pw;Tav9" << "Pic;Lib";
    QTest::newRow("open brace") << "{sa" << "{pw" << "Pic{Lib";
    QTest::newRow("open brace at both ends") << "{sa{" << "{pw}" << "{PicLib}";
    QTest::newRow("close brace") << "sa}" << "p}w" << "}PicLib";
    QTest::newRow("doubled close brace") << "s}}a" << "pw}}" << "Pic}}Lib";
    QTest::newRow("braces around a semicolon") << "{s;a}" << "p;w}" << "{Pic;Lib}";
    QTest::newRow("equals") << "s=a" << "=pw=" << "Pic=Lib";
    QTest::newRow("blanks at either end") << " sa " << " pw" << "PicLib ";
    QTest::newRow("Chinese") << QStringLiteral("管理员") << QStringLiteral("密码九") << QStringLiteral("图片库");
    QTest::newRow("empty password") << "sa" << "" << "PicLib";
    QTest::newRow("empty database") << "sa" << "pw" << "";
    QTest::newRow(".dsn in the database") << "sa" << "pw" << "Pic.dsn";
    QTest::newRow(".DSN in the user") << "sa.DSN" << "pw" << "PicLib";
    QTest::newRow(".Dsn in the password, with braces") << "sa" << "{p;w.Dsn}" << "Pic;Lib";
}

void tst_SqlServerLogin::loginCarriesValuesExactly()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    TdsLoginFixture server;
    QVERIFY(server.start());
    platform::ScriptedPrompter prompter;
    SJK sjk;
    QCOMPARE(sjk.dialect().kind(), SqlDialect::Kind::SqlServer);
    pointAt(sjk, server.port(), user, password, database);

    QVERIFY(sjk.SelectSQL("select 1") == nullptr); // the stand-in closes after the login
    const QList<TdsLoginFixture::Login> logins = server.logins();
    QVERIFY2(!logins.isEmpty(), qPrintable(sjk.connectionText()));
    for (const TdsLoginFixture::Login &login : logins) {
        QCOMPARE(visible(login.user), visible(user));
        QCOMPARE(visible(login.password), visible(password));
        QCOMPARE(visible(login.database), visible(database));
        QCOMPARE(login.tdsVersion, quint32(0x74000004));
    }
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SqlServerLogin::valueThatCannotBeSentIsRefused_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("postgresTakesIt");
    QTest::newRow("user") << 6 << QStringLiteral("用户名") << false;
    QTest::newRow("password") << 7 << QStringLiteral("密码") << true;
    QTest::newRow("database") << 10 << QStringLiteral("数据库名称") << false;
}

void tst_SqlServerLogin::valueThatCannotBeSentIsRefused()
{
    QFETCH(int, entry);
    QFETCH(QString, label);
    QFETCH(bool, postgresTakesIt);
    // FreeTDS ends a braced value at its first "};": such a value would arrive cut short, so no
    // login is tried at all, and the settings dialog can say why before it is stored.
    TdsLoginFixture server;
    QVERIFY(server.start());
    ConnectionSettings::Values v;
    v[4] = QStringLiteral("127.0.0.1");
    v[5] = QString::number(server.port());
    v[6] = QStringLiteral("sa");
    v[7] = QStringLiteral("pw");
    v[10] = QStringLiteral("PicLib");
    QCOMPARE(ConnectionSettings::refusedSqlEntry(v), QString());
    v[size_t(entry)] = QStringLiteral("a};b");
    QVERIFY(ConnectionSettings::refusedSqlEntry(v).contains(label));
    QVERIFY(ConnectionSettings::refusedSqlEntry(v).contains(QStringLiteral("};")));

    platform::ScriptedPrompter prompter;
    SJK sjk;
    sjk.fillFromSettings(v);
    QVERIFY(sjk.SelectSQL("select 1") == nullptr);
    QVERIFY(sjk.图片是否存在("0123456789ABCDEF0123456789ABCDEF")); // the library cannot be asked
    QCOMPARE(server.connections(), 0);
    QVERIFY(prompter.messages().isEmpty());

    // PostgreSQL's driver reads a braced password back, but takes the database and user names as
    // they stand: there a ";" is what cannot be sent.
    platform::SaveSetting("FTPSQLSZ", "SQLDialect", "PostgreSQL");
    const QString postgres = ConnectionSettings::refusedSqlEntry(v);
    platform::SaveSetting("FTPSQLSZ", "SQLDialect", "");
    if (postgresTakesIt)
        QCOMPARE(postgres, QString());
    else
        QVERIFY(postgres.contains(label) && postgres.contains(QStringLiteral("“;”")));
}

void tst_SqlServerLogin::statementsAreBounded()
{
    // A server that takes the login and then never answers (a lock held by another computer looks
    // the same from here). Each statement gives up after the bound: FreeTDS waits once for the
    // answer and once more for the cancel to be acknowledged. Without the bound the calls below
    // never return.
    TdsLoginFixture server(TdsLoginFixture::Mode::AcceptThenSilent);
    QVERIFY(server.start());
    platform::ScriptedPrompter prompter;
    SJK_Module::SJKObj = std::make_unique<SJK>();
    SJK &sjk = *SJK_Module::SJKObj;
    pointAt(sjk, server.port(), "sa", "pw", "PicLib");
    sjk.setStatementTimeout(1);

    QElapsedTimer timer;
    timer.start();
    QVERIFY(sjk.图片是否存在("0123456789ABCDEF0123456789ABCDEF"));
    const qint64 select = timer.restart();
    sjk.ExecuteSQL("insert into PICID(识别符) values('x')");
    const qint64 execute = timer.elapsed();
    qInfo("statement bound 1 s: a query gave up after %lld ms, an update after %lld ms", select, execute);
    QCOMPARE(server.logins().size(), 2);
    // Far below the default bound: the bound set here is the one that ended the waits.
    QVERIFY(select < 10000 && execute < 10000);
    QVERIFY(prompter.messages().isEmpty());
    SJK_Module::SJKObj.reset();
}

void tst_SqlServerLogin::watchdogBoundsWhatTheDriverDoesNot()
{
    // The driver's own request bound is far away (a server that froze enforces nothing either):
    // the statement ends by our own watchdog (here while the connection is still being set up:
    // the ODBC layer asks the server questions of its own after the login); a write given up so
    // is not written.
    TdsLoginFixture server(TdsLoginFixture::Mode::AcceptThenSilent);
    QVERIFY(server.start());
    platform::ScriptedPrompter prompter;
    SJK sjk;
    pointAt(sjk, server.port(), "sa", "pw", "PicLib");
    sjk.setStatementTimeout(3600);
    sjk.setWatchdogSeconds(2);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!sjk.executeChecked("insert into PICID(识别符) values('x')"));
    QVERIFY(sjk.lastFailure() == SJK::Failure::NoConnection || sjk.lastFailure() == SJK::Failure::TimedOut);
    QCOMPARE(sjk.executeInTransaction("insert into PICID(识别符) values('y')"), SJK::WriteOutcome::NotWritten);
    qInfo("watchdog 2 s, driver bound 3600 s: two statements to a silent server gave up after %lld ms", timer.elapsed());
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SqlServerLogin::pictureLockAnswerIsReadFromItsRow_data()
{
    QTest::addColumn<int>("answer"); // what sp_getapplock returned
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("failure");
    QTest::newRow("granted") << 0 << true << int(SJK::Failure::None);
    QTest::newRow("granted after waiting") << 1 << true << int(SJK::Failure::None);
    QTest::newRow("not granted in time") << -1 << false << int(SJK::Failure::TimedOut);
    QTest::newRow("deadlock victim") << -3 << false << int(SJK::Failure::Refused);
}

// The picture lock through QODBC and FreeTDS: the statement sent sets NOCOUNT ON and bounds the
// lock's wait, and the server's answer comes back as the one row, which decides.
void tst_SqlServerLogin::pictureLockAnswerIsReadFromItsRow()
{
    QFETCH(int, answer);
    QFETCH(bool, granted);
    QFETCH(int, failure);
    TdsLoginFixture server(TdsLoginFixture::Mode::Answering);
    server.setLockAnswer(answer);
    QVERIFY(server.start());
    platform::ScriptedPrompter prompter;
    SJK sjk;
    pointAt(sjk, server.port(), "sa", "pw", "PicLib");
    sjk.setStatementTimeout(8);
    std::unique_ptr<LibraryTransaction> t = LibraryTransaction::begin(sjk);
    QVERIFY(t);
    const bool gotLock = t->lockPicture(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    QCOMPARE(gotLock, granted);
    QCOMPARE(int(sjk.lastFailure()), failure);
    QCOMPARE(sjk.lastConflict(), answer == -3); // a deadlock victim may pass when tried again
    if (!granted)
        QVERIFY(t->answered());
    const QStringList sent = server.requests().filter(QStringLiteral("sp_getapplock"));
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.at(0).contains(QStringLiteral("SET NOCOUNT ON;")), qPrintable(sent.at(0)));
    QVERIFY2(sent.at(0).contains(QStringLiteral("@LockTimeout = 6000; select @r")), qPrintable(sent.at(0)));
    QVERIFY2(sent.at(0).contains(QStringLiteral("0123456789ABCDEF0123456789ABCDEF")), qPrintable(sent.at(0)));
    t.reset();
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SqlServerLogin::failedCommitIsNoRefusal_data()
{
    QTest::addColumn<QString>("refused"); // which request the stand-in refuses
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("state");
    QTest::newRow("nothing refused")
        << "" << int(SJK::WriteOutcome::Written) << int(LibraryTransaction::CommitState::Committed);
    QTest::newRow("the commit done, the request after it refused")
        << "after" << int(SJK::WriteOutcome::Unknown) << int(LibraryTransaction::CommitState::Failed);
    QTest::newRow("the commit itself refused")
        << "commit" << int(SJK::WriteOutcome::Unknown) << int(LibraryTransaction::CommitState::Failed);
}

// A commit through QODBC and FreeTDS is two requests: TM_COMMIT_XACT, then (QODBC turning
// autocommit back on) TM_ROLLBACK_XACT. The stand-in answers the commit as done and refuses the
// request after it: QODBC reports a failed commit, which must not read as a refusal of the row.
void tst_SqlServerLogin::failedCommitIsNoRefusal()
{
    QFETCH(QString, refused);
    QFETCH(int, outcome);
    QFETCH(int, state);
    TdsLoginFixture server(TdsLoginFixture::Mode::Answering);
    const QString message = QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    if (refused == "after")
        server.refuseAfterCommit(3903, message);
    if (refused == "commit")
        server.refuseRequests(QStringLiteral("TM_COMMIT_XACT"), 3902, QStringLiteral("The COMMIT TRANSACTION request failed."), 1);
    QVERIFY(server.start());
    platform::ScriptedPrompter prompter;
    SJK sjk;
    pointAt(sjk, server.port(), "sa", "pw", "PicLib");
    sjk.setStatementTimeout(8);
    std::unique_ptr<LibraryTransaction> t = LibraryTransaction::begin(sjk);
    QVERIFY(t);
    QVERIFY(t->execute(QStringLiteral("insert into PICKU(编号) values(?)"), {QStringLiteral("7")}));
    const qsizetype before = server.requests().size();
    QCOMPARE(int(t->commit()), outcome);
    QCOMPARE(int(t->commitState()), state);
    QStringList kinds;
    for (const QString &r : server.requests().mid(before))
        kinds << (r.startsWith(QLatin1String("TM_")) ? r.section(QLatin1Char('\n'), 0, 0) : QStringLiteral("a statement"));
    qInfo("after the insert FreeTDS sent: %s", qPrintable(kinds.join(QStringLiteral(" | "))));
    QVERIFY2(!kinds.isEmpty() && kinds.at(0) == "TM_COMMIT_XACT", qPrintable(kinds.join(" | ")));
    if (refused != "commit") // a refused commit is not followed by the autocommit request
        QVERIFY2(kinds.size() >= 2 && kinds.at(1) == "TM_ROLLBACK_XACT", qPrintable(kinds.join(" | ")));
    if (refused == "after") {
        QCOMPARE(int(sjk.lastFailure()), int(SJK::Failure::Refused));
        QVERIFY2(t->lastError().contains(message), qPrintable(t->lastError()));
    }
    t.reset();
    QVERIFY(prompter.messages().isEmpty());
}

QTEST_GUILESS_MAIN(tst_SqlServerLogin)
#include "tst_sqlserverlogin.moc"
