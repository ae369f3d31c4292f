// The database class against a real PostgreSQL server reached through ODBC.
#include "library/sjk.h"
#include "library/sjkmodule.h"
#include "library/sjktransaction.h"
#include "pgfixture.h"
#include "sjkfixture.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using SJK_Module::SJKObj;

class tst_SJKDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void statementsRunAndFail();
    void numberOnEmptyTable();
    void numberCreatesMissingTable();
    void numbersAreUniqueWithinOneSecond();
    void pictureExists();
    void pictureMd5AndAddress();
    void createAllTablesOnEmptyDatabase();
    void createAllTablesAgainAddsOnlyTheAccount();
    void lookups();
    void lookupsOnTablesNotCreatedFail_data();
    void lookupsOnTablesNotCreatedFail();
    void columnMembers();
    void schemaMembersRefuseNames_data();
    void schemaMembersRefuseNames();
    void userStateMembers();
    void hostileInputChangesNoStatement_data();
    void hostileInputChangesNoStatement();
    void fileNameSplit_data();
    void fileNameSplit();
    void oddDatabaseNamesAreReached_data();
    void oddDatabaseNamesAreReached();
    void lockedTableFailsWithinBound();
    void numberingStopsAtItsFirstFailure_data();
    void numberingStopsAtItsFirstFailure();
    void lostConnectionIsNoRefusal_data();
    void lostConnectionIsNoRefusal();
    void pictureLockAnswersWithItsRow();
    void serverStoppedLast();

private:
    // Lists each of the seven tables by name, with " missing" added when its select fails,
    // followed by its rows in id order with fields joined by "|". Tests compare two snapshots to
    // prove that a set of calls changed nothing.
    QStringList snapshot();
    PgFixture m_pg;
    QTemporaryDir m_settings;
};

void tst_SJKDatabase::initTestCase()
{
    // Settings live in the temporary folder for the whole run and are cleared again in
    // cleanupTestCase.
    platform::setSettingsFolder(m_settings.path());
    QString error;
    QVERIFY2(m_pg.start(&error), qPrintable(error));
}

void tst_SJKDatabase::cleanupTestCase()
{
    m_pg.stop();
    platform::setSettingsFolder({});
}

void tst_SJKDatabase::init()
{
    QString error;
    // The server is also started before each case, so a case that stopped it still hands the next
    // case a running server. The database is reset and a new SJK is pointed at it.
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY2(m_pg.resetDatabase(&error), qPrintable(error));
    SJKObj = std::make_unique<SJK>();
    pointAt(*SJKObj, m_pg);
}

void tst_SJKDatabase::cleanup() { SJKObj.reset(); }

QStringList tst_SJKDatabase::snapshot()
{
    QStringList out;
    for (const char *t : {"PICID", "PICKU", "PIC组名表", "PIC用户信息表", "PIC菜谱列表", "PIC菜谱数据表", "PIC联系人表"}) {
        auto rs = SJKObj->SelectSQL(QStringLiteral("select * from %1 order by id").arg(QString::fromUtf8(t)));
        out << QString::fromUtf8(t) + (rs ? QString() : QStringLiteral(" missing"));
        for (; rs && !rs->atEnd(); rs->MoveNext()) {
            QStringList row;
            for (int i = 0; i < rs->fieldCount(); ++i)
                row << fieldAsText(rs->field(i));
            out << row.join('|');
        }
    }
    return out;
}

void tst_SJKDatabase::statementsRunAndFail()
{
    SJK &sjk = *SJKObj;
    // Blanks around the statement are accepted, and field "ONE" finds the column aliased "one", so
    // name lookup ignores case.
    auto rs = sjk.SelectSQL("  select 1 as one, 'b' as two  ");
    QVERIFY(rs);
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->field("ONE").toInt(), 1);
    QCOMPARE(fieldAsText(rs->field(1)), QStringLiteral("b"));
    QVERIFY(sjk.SelectSQL("select * from no_such_table") == nullptr);
    QVERIFY(sjk.SelectSQL("select 'it's'") == nullptr); // a quote written into the text breaks it
    sjk.ExecuteSQL("create table t1(a int)");
    sjk.ExecuteSQL("insert into t1(a) values(?)", {7});
    sjk.ExecuteSQL("insert into t1(a) values('x')"); // refused, swallowed
    // Only the insert with the bound value 7 left a row; the refused insert left none.
    QCOMPARE(rowCount(sjk, "t1"), 1);
    try {
        sjk.SelectSQL("select 1")->field("nothing");
        QFAIL("missing field must fail");
    } catch (const SJKError &e) {
        // A field name that is not in the result throws SJKError with number 3265, instead of
        // returning an empty value.
        QCOMPARE(e.number, 3265);
    }
    // A wrong password or database fails like an unreachable server: null, no message.
    platform::ScriptedPrompter prompter;
    SJK other;
    pointAt(other, m_pg);
    other.数据库密码 = "wrong";
    QVERIFY(other.SelectSQL("select 1") == nullptr);
    QVERIFY(!other.KuTF(m_pg.database()));
    // No message was prompted for the failed login.
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SJKDatabase::numberOnEmptyTable()
{
    SJK_Module::CreatePICIDTable();
    QVERIFY(SJKObj->查询数据表是否存在(m_pg.database(), "PICID"));
    QCOMPARE(SJKObj->获得编号(), 1);
    QCOMPARE(rowCount(*SJKObj, "PICID"), 1);
    auto rs = SJKObj->SelectSQL("select 识别符 from PICID");
    // The stored identifier starts with the computer's 本机编号, so numbers taken by different
    // computers do not collide.
    QVERIFY(fieldAsText(rs->field(0)).startsWith(SJKObj->本机编号));
}

void tst_SJKDatabase::numberCreatesMissingTable()
{
    QVERIFY(!SJKObj->查询数据表是否存在(m_pg.database(), "PICID"));
    // With PICID missing, 获得编号 creates the table and still returns 1; the next call returns 2.
    QCOMPARE(SJKObj->获得编号(), 1);
    QVERIFY(SJKObj->查询数据表是否存在(m_pg.database(), "PICID"));
    QCOMPARE(SJKObj->获得编号(), 2);
}

void tst_SJKDatabase::numbersAreUniqueWithinOneSecond()
{
    SJK_Module::CreatePICIDTable();
    SJK second; // another object of the same computer: same identifier
    pointAt(second, m_pg);
    QSet<int> numbers;
    for (int i = 0; i < 6; ++i) {
        numbers.insert(SJKObj->获得编号());
        numbers.insert(second.获得编号());
    }
    // Twelve alternating calls from two objects give twelve distinct numbers, none of them -1,
    // with maximum 12: exactly 1 to 12 with no gaps or repeats.
    QCOMPARE(numbers.size(), 12);
    QVERIFY(!numbers.contains(-1));
    QCOMPARE(*std::max_element(numbers.begin(), numbers.end()), 12);
}

void tst_SJKDatabase::pictureExists()
{
    SJK_Module::CreateAllTables();
    const QString twice = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    for (const QString &md5 : {twice, twice, QStringLiteral("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB")})
        SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,?,'n','/x.tif')", {md5});
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 3);
    QVERIFY(SJKObj->图片是否存在(twice));
    QVERIFY(SJKObj->图片是否存在("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
    QVERIFY(!SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"));
    // The comparison is case-sensitive: the lower-case form of a stored MD5 is not found.
    QVERIFY(!SJKObj->图片是否存在(twice.toLower()));
    QVERIFY(!SJKObj->图片是否存在(""));
}

void tst_SJKDatabase::pictureMd5AndAddress()
{
    SJK_Module::CreateAllTables();
    QTemporaryDir dir;
    // The apostrophe in the path is bound as a parameter value, not written into the statement.
    const QString existing = dir.filePath("a'b.tif");
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,'M1','n',?)", {existing});
    SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(2,'M2','n','/gone/x.tif')");
    QVERIFY(SJKObj->图片MD5和ADD是否存在("M1", "other"));
    QVERIFY(SJKObj->图片MD5和ADD是否存在("none", existing));
    QVERIFY(!SJKObj->图片MD5和ADD是否存在("M2", "other"));
    // As the four checks show, a row counts only when its TIF地址 names a file that exists. Row 1
    // then matches by its MD5 or its address, while row 2 with the gone file matches neither way.
    QVERIFY(!SJKObj->图片MD5和ADD是否存在("none", "other"));
}

void tst_SJKDatabase::createAllTablesOnEmptyDatabase()
{
    platform::ScriptedPrompter prompter;
    SJK_Module::CreateAllTables();
    for (const char *t : {"PICID", "PICKU", "PIC组名表", "PIC用户信息表", "PIC菜谱列表", "PIC菜谱数据表", "PIC联系人表"})
        QVERIFY2(SJKObj->查询数据表是否存在(m_pg.database(), QString::fromUtf8(t)), t);
    QCOMPARE(rowCount(*SJKObj, "PIC组名表"), 8);
    auto groups = SJKObj->SelectSQL("select * from PIC组名表 order by id");
    QStringList names;
    for (; !groups->atEnd(); groups->MoveNext()) {
        names << fieldAsText(groups->field("组名"));
        const bool admin = names.size() == 1;
        QVERIFY(fieldAsBool(groups->field("登录系统")));
        QVERIFY(fieldAsBool(groups->field("选图")));
        // Only the first group, in id order, has the user-group, contact and picture-intake
        // rights; all eight groups may log in and pick pictures.
        QCOMPARE(fieldAsBool(groups->field("用户组管理")), admin);
        QCOMPARE(fieldAsBool(groups->field("联系人")), admin);
        QCOMPARE(fieldAsBool(groups->field("图片入库")), admin);
    }
    QCOMPARE(names, (QStringList{"管理员组", "录入员组", "分析员组", "查看员组", "业务员组", "设计师组", "AE组", "客户组"}));
    auto users = SJKObj->SelectSQL("select * from PIC用户信息表");
    QCOMPARE(users->RecordCount(), 1);
    QCOMPARE(fieldAsText(users->field("组名")), QStringLiteral("管理员组"));
    QCOMPARE(fieldAsText(users->field("用户名")), QStringLiteral("tumbo"));
    QCOMPARE(fieldAsText(users->field("密码")), QStringLiteral("tumbo"));
    QVERIFY(fieldAsBool(users->field("登录权限")));
    QVERIFY(fieldAsBool(users->field("注册用户")));
    QVERIFY(prompter.messages().isEmpty());
}

void tst_SJKDatabase::createAllTablesAgainAddsOnlyTheAccount()
{
    SJK_Module::CreateAllTables();
    SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,'M','n','t')");
    QStringList before = snapshot();
    SJK_Module::CreateAllTables();
    QStringList after = snapshot();
    // Running CreateAllTables a second time adds one more account row but no groups.
    QCOMPARE(rowCount(*SJKObj, "PIC用户信息表"), 2);
    QCOMPARE(rowCount(*SJKObj, "PIC组名表"), 8);
    // Everything but the one new account row is as it was.
    const qsizetype added = after.indexOf("PIC菜谱列表") - 1;
    QVERIFY(after.at(added).startsWith("2|管理员组|tumbo|tumbo|"));
    after.removeAt(added);
    QCOMPARE(after, before);
}

void tst_SJKDatabase::lookups()
{
    SJK_Module::CreateAllTables();
    SJKObj->ExecuteSQL("insert into PIC联系人表(姓名) values(?)", {QStringLiteral("张三")});
    SJKObj->ExecuteSQL("insert into PIC联系人表(姓名) values(?)", {QStringLiteral("李四")});
    // Ids follow insert order, 1 then 2.
    QCOMPARE(SJKObj->获得联系人ID("李四").toInt(), 2);
    QCOMPARE(SJKObj->获得联系人STR(1).toString(), QStringLiteral("张三"));
    // An unknown name or id gives an empty value, not an error.
    QCOMPARE(SJKObj->获得联系人ID("王五").toString(), QString());
    QCOMPARE(SJKObj->获得联系人STR(99).toString(), QString());
    QCOMPARE(SJKObj->获得PIC菜谱列表项目名称STR(1).toString(), QString()); // no row
}

void tst_SJKDatabase::lookupsOnTablesNotCreatedFail_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("获得分店ID") << 0;
    QTest::newRow("获得分店STR") << 1;
    QTest::newRow("获得品牌ID") << 2;
    QTest::newRow("获得品牌STR") << 3;
    QTest::newRow("获得PIC菜谱列表项目名称STR without 品牌") << 4;
}

void tst_SJKDatabase::lookupsOnTablesNotCreatedFail()
{
    QFETCH(int, which);
    SJK_Module::CreateAllTables();
    // With a row in PIC菜谱列表, the project-name lookup goes on to the brand table, which
    // CreateAllTables does not make, and throws. In lookups, where no row exists, the same call
    // gives an empty value.
    SJKObj->ExecuteSQL("insert into PIC菜谱列表(客户名称,手机号,项目名称) values('c',1,'p')");
    bool failed = false;
    try {
        switch (which) {
        case 0: SJKObj->获得分店ID("总店"); break;
        case 1: SJKObj->获得分店STR(1); break;
        case 2: SJKObj->获得品牌ID("b"); break;
        case 3: SJKObj->获得品牌STR(1); break;
        default: SJKObj->获得PIC菜谱列表项目名称STR(1); break;
        }
    } catch (const SJKError &) {
        failed = true;
    }
    QVERIFY(failed);
}

void tst_SJKDatabase::columnMembers()
{
    SJK_Module::CreateAllTables();
    SJK &sjk = *SJKObj;
    QVERIFY(sjk.表格列是否存在("PICKU", "FileMD5"));
    QVERIFY(sjk.表格列是否存在("PICKU", "TIF地址"));
    QVERIFY(!sjk.表格列是否存在("PICKU", "nothing"));
    QVERIFY(!sjk.表格列是否存在("NoTable", "id"));
    QString type = "字符 20 空";
    QVERIFY(sjk.添加字段("PIC联系人表", "备用", type));
    // The type text is rewritten in place into the server's column type; a type the translation
    // does not touch, like "int", stays as it is.
    QCOMPARE(type, QStringLiteral("varchar(20) null"));
    QString plain = "int";
    QVERIFY(sjk.添加字段("PIC联系人表", "备用2", plain));
    QCOMPARE(plain, QStringLiteral("int"));
    QVERIFY(sjk.删除字段("PIC联系人表", "备用"));
    QVERIFY(!sjk.表格列是否存在("PIC联系人表", "备用"));
    sjk.ExecuteSQL("insert into PIC联系人表(姓名) values('x')");
    sjk.清空表数据("PIC联系人表");
    QCOMPARE(rowCount(sjk, "PIC联系人表"), 0);
    QVERIFY(sjk.删除数据表("PIC联系人表"));
    QVERIFY(!sjk.查询数据表是否存在(m_pg.database(), "PIC联系人表"));
    QVERIFY(sjk.KuTF(m_pg.database()));
    // The database name is compared case-sensitively, so the upper-cased name is not found.
    QVERIFY(!sjk.KuTF(m_pg.database().toUpper()));
    QVERIFY(!sjk.KuTF("nodb"));
}

void tst_SJKDatabase::schemaMembersRefuseNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("statement after the name") << QStringLiteral("PICKU; drop table PIC联系人表; --");
    QTest::newRow("comment") << "PICKU--";
    QTest::newRow("blank") << QStringLiteral("PIC联系人表 ");
    QTest::newRow("schema-qualified") << "public.PICKU";
    QTest::newRow("bracketed") << "[PICKU]";
    QTest::newRow("double-quoted") << "\"PICKU\"";
    QTest::newRow("empty") << "";
}

void tst_SJKDatabase::schemaMembersRefuseNames()
{
    QFETCH(QString, name);
    SJK_Module::CreateAllTables();
    SJK &sjk = *SJKObj;
    sjk.ExecuteSQL("insert into PIC联系人表(姓名) values('张三')");
    const QStringList before = snapshot();
    QStringList sent;
    sjk.setStatementObserver([&](const QString &sql, const QVariantList &) { sent << sql; });

    // Each refused name is tried once as the table and once as the column.
    for (const auto &[table, column] : {std::pair{name, QStringLiteral("id")}, std::pair{QStringLiteral("PIC联系人表"), name}}) {
        QVERIFY(!sjk.表格列是否存在(table, column));
        QString type = "int";
        QVERIFY(!sjk.添加字段(table, column, type));
        QVERIFY(!sjk.删除字段(table, column));
    }
    QVERIFY(!sjk.删除数据表(name));
    sjk.清空表数据(name);
    // None of the calls sent any statement, so every name was refused before reaching the server.
    QCOMPARE(sent, QStringList());
    // A type text is written into the statement too.
    QString type = "int; drop table PIC联系人表; --";
    QVERIFY(!sjk.添加字段("PIC联系人表", "备用", type));
    // Only the first-row query on the table was sent, with the name folded to lower case in double
    // quotes; the type text was refused after that.
    QCOMPARE(sent, QStringList{sjk.dialect().firstRowQuery("\"pic联系人表\"")});
    sjk.setStatementObserver({});
    QCOMPARE(snapshot(), before);
}

void tst_SJKDatabase::userStateMembers()
{
    platform::ScriptedPrompter prompter;
    SJK_Module::CreateAllTables();
    SJK &sjk = *SJKObj;
    sjk.本机IPV = "10.0.0.9";
    QVERIFY(!sjk.DQUserZX("tumbo"));
    sjk.MyDonLou("tumbo");
    // MyDonLou marks the user online and stores 本机IPV, and MyTUCHU clears both.
    QVERIFY(sjk.DQUserZX("tumbo"));
    QCOMPARE(sjk.DQUserIP("tumbo"), QStringLiteral("10.0.0.9"));
    sjk.MyTUCHU("tumbo");
    QVERIFY(!sjk.DQUserZX("tumbo"));
    QCOMPARE(sjk.DQUserIP("tumbo"), QString());
    sjk.SHEGenXin();
    QVERIFY(sjk.DQUserGX("tumbo"));
    sjk.设置用户更新为False("tumbo");
    QVERIFY(!sjk.DQUserGX("tumbo"));
    sjk.DonLouSHEGenXin();
    QVERIFY(sjk.DQUserDLGX("tumbo"));
    sjk.设置用户登录更新为False("tumbo");
    QVERIFY(!sjk.DQUserDLGX("tumbo"));
    QVERIFY(sjk.DQUserZX("tumbo"));
    sjk.XXSHEGenXin();
    // XXSHEGenXin both ends the online state and sets the login-update flag that was cleared just
    // before.
    QVERIFY(!sjk.DQUserZX("tumbo"));
    QVERIFY(sjk.DQUserDLGX("tumbo"));
    sjk.全部更新(); // refused: the column 登录 does not exist
    int check = -5;
    sjk.查找单用户登录权限(check, "tumbo");
    QCOMPARE(check, 1);
    sjk.保存单用户登录权限(0, "tumbo");
    sjk.查找单用户登录权限(check, "tumbo");
    QCOMPARE(check, 0);
    check = 7;
    // An unknown user leaves the variable untouched: 7 stays 7.
    sjk.查找单用户登录权限(check, "nobody");
    QCOMPARE(check, 7);
    // Only the save prompts a message, once.
    QCOMPARE(prompter.messages(), QStringList{QStringLiteral("保存成功")});
    QVERIFY(!sjk.DQUserZX("nobody"));
}

void tst_SJKDatabase::hostileInputChangesNoStatement_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << "'";
    QTest::newRow("two quotes") << "''";
    QTest::newRow("semicolon") << ";";
    QTest::newRow("comment") << "--";
    QTest::newRow("drop") << "'; drop table PICKU; --";
    QTest::newRow("or true") << "x' or '1'='1";
    QTest::newRow("unicode") << QStringLiteral("菜'; delete from PIC用户信息表; --");
}

void tst_SJKDatabase::hostileInputChangesNoStatement()
{
    QFETCH(QString, text);
    platform::ScriptedPrompter prompter;
    SJK_Module::CreateAllTables();
    SJK &sjk = *SJKObj;
    sjk.ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,'M','n','t')");
    sjk.ExecuteSQL("insert into PIC联系人表(姓名) values('张三')");
    const QStringList before = snapshot();

    // Each text below should be bound as data, so none of these calls may change any table, which
    // the snapshot below checks.
    QVERIFY(!sjk.图片是否存在(text));
    QVERIFY(!sjk.图片MD5和ADD是否存在(text, text));
    QCOMPARE(sjk.获得联系人ID(text).toString(), QString());
    sjk.MyDonLou(text);
    sjk.MyTUCHU(text);
    sjk.设置用户更新为False(text);
    sjk.设置用户登录更新为False(text);
    QVERIFY(!sjk.DQUserZX(text));
    QCOMPARE(sjk.DQUserIP(text), QString());
    sjk.保存单用户登录权限(0, text);
    // The call returns true even when the login fails; success is read from 是否登录成功v. The
    // unknown-user call and the wrong-password call leave DLjs at 1.
    QVERIFY(sjk.登录数据库(text, text));
    QVERIFY(sjk.登录数据库("tumbo", text));
    QCOMPARE(sjk.DLjs, 1);
    QCOMPARE(snapshot(), before);
    // The save message comes first, then one message for each of the two failed logins.
    QCOMPARE(prompter.messages(), (QStringList{"保存成功", "该用户不存在!", "密码不正确!"}));

    // The same texts are stored and compared as data.
    sjk.ExecuteSQL("insert into PIC用户信息表(组名,用户名,密码,注册用户,登录权限) values('管理员组',?,?,'true','true')",
                   {text, text});
    // Once stored, the same texts are found and logged in with as ordinary values.
    sjk.ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(2,?,?,'t')", {text, text});
    QVERIFY(sjk.图片是否存在(text));
    QVERIFY(sjk.登录数据库(text, text));
    QVERIFY(sjk.是否登录成功v);
    QCOMPARE(sjk.用户名, text);
    QCOMPARE(rowCount(sjk, "PIC用户信息表"), 2);
    QCOMPARE(rowCount(sjk, "PICKU"), 2);
}

void tst_SJKDatabase::fileNameSplit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<bool>("stemFails");
    QTest::newRow("IMG_0001.JPG") << "IMG_0001.JPG" << ".JPG" << "IMG_0001" << false;
    QTest::newRow("a.b.tif") << "a.b.tif" << ".tif" << "a.b" << false;
    QTest::newRow("README") << "README" << "README" << "" << true;
    // The suffix starts at the last point even when that point is in a folder name. Here it gives
    // ".v2/README" and the stem "/pics"; with no point at all, the suffix is the whole name and
    // the stem throws error 5.
    QTest::newRow("point in folder") << "/pics.v2/README" << ".v2/README" << "/pics" << false;
    QTest::newRow("ends with point") << "x." << "." << "x" << false;
}

void tst_SJKDatabase::fileNameSplit()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(QString, stem);
    QFETCH(bool, stemFails);
    SJK &sjk = *SJKObj;
    QCOMPARE(sjk.获得后缀名(name), suffix);
    if (stemFails) {
        try {
            sjk.获得没有后缀名的文件名(name);
            QFAIL("no error");
        } catch (const SJKError &e) {
            QCOMPARE(e.number, 5);
        }
    } else {
        QCOMPARE(sjk.获得没有后缀名的文件名(name), stem);
    }
}

void tst_SJKDatabase::oddDatabaseNamesAreReached_data()
{
    QTest::addColumn<QString>("name");
    // QODBC would read a connection text holding ".dsn" as a file DSN.
    QTest::newRow(".dsn") << "Pic.Dsn";
    QTest::newRow("braces") << "a}b{c}";
    QTest::newRow("blanks at either end") << " Pic Lib ";
}

void tst_SJKDatabase::oddDatabaseNamesAreReached()
{
    QFETCH(QString, name);
    QString error;
    QVERIFY2(m_pg.createDatabase(name, &error), qPrintable(error));
    SJK sjk;
    pointAt(sjk, m_pg);
    sjk.数据库名称 = name;
    auto rs = sjk.SelectSQL("select current_database()");
    // On failure the connection text is printed to show how the name was written into it.
    QVERIFY2(rs, qPrintable(sjk.connectionText()));
    QCOMPARE(fieldAsText(rs->field(0)), name);
}

void tst_SJKDatabase::lockedTableFailsWithinBound()
{
    // Another computer holds a lock on PICKU: each statement that needs the table gives up after
    // the statement bound and takes its failure path.
    SJK_Module::CreateAllTables();
    const QString lockerName = QStringLiteral("locker");
    {
        // A second QODBC connection with the same connection text holds PICKU under an access
        // exclusive lock in an open transaction until the rollback below.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), lockerName);
        locker.setDatabaseName(SJKObj->connectionText());
        QVERIFY(locker.open());
        QVERIFY(locker.transaction());
        QSqlQuery lock(locker);
        QVERIFY(lock.exec(QStringLiteral("lock table PICKU in access exclusive mode")));

        SJKObj->setStatementTimeout(1);
        QElapsedTimer timer;
        timer.start();
        // A lookup that fails answers true, the same as a found picture.
        QVERIFY(SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC")); // the library cannot be asked
        SJKObj->ExecuteSQL("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,'M','n','t')");
        const qint64 elapsed = timer.elapsed();
        qInfo("statement bound 1 s: a locked query and insert gave up after %lld ms", elapsed);
        QVERIFY(elapsed < 10000); // far below the default bound
        // Rolling back releases the lock; afterwards the lookup answers false and the given-up
        // insert has left no row.
        QVERIFY(locker.rollback());
        locker.close();
    }
    QSqlDatabase::removeDatabase(lockerName);
    QVERIFY(!SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"));
    QCOMPARE(rowCount(*SJKObj, "PICKU"), 0);
}

void tst_SJKDatabase::numberingStopsAtItsFirstFailure_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("failure"); // SJK::Failure after the call
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("sent"); // the statements sent, by their first words
    const QString insert = QStringLiteral("insert into PICID");
    const QString catalog = QStringLiteral("SELECT table_name");
    const QString create = QStringLiteral("Create table PICID");
    QTest::newRow("PICID missing: created, asked again") << "missing" << int(SJK::Failure::None) << 1
                                                         << QStringList{insert, catalog, create, insert};
    QTest::newRow("insert refused, the table is there") << "refused" << int(SJK::Failure::Refused) << -1
                                                        << QStringList{insert, catalog};
    QTest::newRow("PICID locked: no number within the bound") << "locked" << int(SJK::Failure::TimedOut) << -1
                                                              << QStringList{insert};
    QTest::newRow("server frozen while the insert waits") << "frozen" << int(SJK::Failure::TimedOut) << -1
                                                          << QStringList{insert};
    QTest::newRow("server not reachable") << "unreachable" << int(SJK::Failure::NoConnection) << -1
                                          << QStringList{insert};
}

// The numbering creates PICID and asks again only when the insert was refused and the catalog says
// the table is missing: a library that stopped answering costs one statement's bound, not four.
void tst_SJKDatabase::numberingStopsAtItsFirstFailure()
{
    QFETCH(QString, situation);
    QFETCH(int, failure);
    QFETCH(int, number);
    QFETCH(QStringList, sent);
    SJK &sjk = *SJKObj;
    if (situation != "missing")
        SJK_Module::CreatePICIDTable();
    if (situation == "refused")
        sjk.本机编号 = QString(40, QLatin1Char('M')); // with the time, longer than the key column holds
    if (situation == "unreachable")
        sjk.IPV = QStringLiteral("127.0.0.1,1");
    const QString holderName = QStringLiteral("numbering-holder");
    QSqlDatabase holder;
    std::thread freezer;
    std::atomic<bool> frozen{false};
    if (situation == "locked" || situation == "frozen") {
        // Another computer holds PICID locked, so the insert waits.
        holder = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), holderName);
        holder.setDatabaseName(sjk.connectionText());
        QVERIFY(holder.open());
        QVERIFY(holder.transaction());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(QStringLiteral("lock table PICID in access exclusive mode")));
        // The login timeout stays short so that reconnecting cannot lengthen the measured wait.
        sjk.setLoginTimeout(2);
        if (situation == "locked") {
            sjk.setStatementTimeout(1);
        } else {
            // Frozen: no statement_timeout of the server ends the wait, only the watchdog.
            sjk.setStatementTimeout(3600);
            sjk.setWatchdogSeconds(4);
            // Polls pg_locks for up to 60 s until some lock is not granted, meaning the insert now
            // waits on PICID, and then freezes the server mid-wait. frozen records whether the
            // freeze succeeded.
            freezer = std::thread([&] {
                const QDeadlineTimer limit(60000);
                while (!limit.hasExpired()) {
                    const auto waiting = m_pg.psql(QStringLiteral("select count(*) from pg_locks where not granted"));
                    if (waiting && waiting->toInt() > 0) {
                        frozen = m_pg.freeze();
                        return;
                    }
                    QThread::msleep(20);
                }
            });
        }
    }
    QStringList statements;
    sjk.setStatementObserver([&](const QString &sql, const QVariantList &) { statements << sql; });
    QElapsedTimer timer;
    timer.start();
    // 获得编号 returns -1 on any failure, and lastFailure then tells which kind.
    const std::int32_t got = sjk.获得编号();
    const qint64 elapsed = timer.elapsed();
    const SJK::Failure why = sjk.lastFailure();
    const QString error = sjk.lastError();
    sjk.setStatementObserver({});
    // A std::thread that is still joinable when destroyed ends the program, and the thread uses
    // locals of this function, so it is joined first.
    if (freezer.joinable())
        freezer.join();
    if (situation == "frozen") {
        QVERIFY(frozen.load());
        QVERIFY(m_pg.isFrozen()); // the call ended while the server was still frozen
        m_pg.thaw();
        qInfo("watchdog 4 s over a frozen server: the numbering gave up after %lld ms", elapsed);
        QVERIFY(elapsed < 30000); // one bound, not the catalog, create and insert after it
    }
    if (holder.isOpen()) {
        holder.rollback();
        holder.close();
    }
    // Every copy of the handle must be gone before removeDatabase, or Qt warns that the connection
    // is still in use.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(holderName);
    QCOMPARE(got, number);
    QCOMPARE(int(why), failure);
    QCOMPARE(statements.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i)
        QVERIFY2(statements.at(i).startsWith(sent.at(i)), qPrintable(statements.join(" | ")));
    if (situation == "refused")
        QVERIFY2(error.contains(QLatin1String("too long"), Qt::CaseInsensitive), qPrintable(error)); // the server's words
    // Defaults are restored before rowCount so that it runs with normal bounds.
    sjk.setStatementTimeout(SJK::kStatementTimeoutSeconds);
    sjk.setWatchdogSeconds(0);
    sjk.setLoginTimeout(SJK::kLoginTimeoutSeconds);
    if (situation == "locked")
        QCOMPARE(rowCount(sjk, "PICID"), 0); // the server gave the insert up
    // The statement abandoned over the frozen server goes on once the server does (it may take its
    // number then); its connection ends before the next case drops the database.
    QTRY_COMPARE_WITH_TIMEOUT(m_pg.psql("select count(*) from pg_stat_activity where datname = 'piclib' "
                                        "and pid <> pg_backend_pid()")
                                  .value_or("?"),
                              QString("0"), 60000);
}

void tst_SJKDatabase::lostConnectionIsNoRefusal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<int>("failure");
    QTest::newRow("statement refused") << "refused" << false << int(SJK::Failure::Refused);
    QTest::newRow("statement's backend ends") << "own backend" << false << int(SJK::Failure::ConnectionLost);
    QTest::newRow("transaction: statement refused") << "refused" << true << int(SJK::Failure::Refused);
    QTest::newRow("transaction: statement's backend ends") << "own backend" << true << int(SJK::Failure::ConnectionLost);
    QTest::newRow("transaction: backend ended between two statements") << "terminated" << true
                                                                       << int(SJK::Failure::ConnectionLost);
    QTest::newRow("transaction: server restarted between two statements") << "restarted" << true
                                                                           << int(SJK::Failure::ConnectionLost);
}

// A statement on a connection that broke (its server process ended, the server restarted) fails
// as a lost connection, not as one the server refused.
void tst_SJKDatabase::lostConnectionIsNoRefusal()
{
    QFETCH(QString, how);
    QFETCH(bool, inTransaction);
    QFETCH(int, failure);
    SJK &sjk = *SJKObj;
    SJK_Module::CreateAllTables();
    const QString insert = QStringLiteral("insert into PICKU(编号,FileMD5,图片名称,TIF地址) values(1,?,'n','t')");
    // A missing table is refused by the server, pg_terminate_backend on its own pid ends the
    // statement's backend, and the insert is used for the cases where the connection broke
    // earlier.
    const QString statement = how == "refused"       ? QStringLiteral("select * from no_such_table")
        : how == "own backend"                       ? QStringLiteral("select pg_terminate_backend(pg_backend_pid())")
                                                     : insert;
    if (!inTransaction) {
        QVERIFY(!sjk.executeChecked(statement, {}));
    } else {
        std::unique_ptr<LibraryTransaction> t = LibraryTransaction::begin(sjk);
        QVERIFY(t);
        QVERIFY(t->lockPicture(QStringLiteral("MD5")));
        if (how == "terminated") {
            // Exactly one backend is idle in a transaction, the one holding the picture lock, and
            // it is the one ended.
            QCOMPARE(m_pg.psql("select count(*) from (select pg_terminate_backend(pid) from pg_stat_activity "
                               "where datname = 'piclib' and state like 'idle in transaction%') ended")
                         .value_or("?"),
                     QString("1"));
        } else if (how == "restarted") {
            // A restart ends every connection, including the transaction's.
            m_pg.stop();
            QString error;
            QVERIFY2(m_pg.start(&error), qPrintable(error));
        }
        const QVariantList values = statement == insert ? QVariantList{QStringLiteral("MD5")} : QVariantList{};
        QVERIFY(!t->execute(statement, values));
        // answered() is expected true after both a refusal and a lost connection.
        QVERIFY(t->answered());
    }
    QCOMPARE(int(sjk.lastFailure()), failure);
    if (failure == int(SJK::Failure::Refused))
        QVERIFY2(sjk.lastError().contains(QLatin1String("no_such_table")), qPrintable(sjk.lastError()));
    // The failed statement left no row in PICKU.
    QCOMPARE(rowCount(sjk, "PICKU"), 0);
    // After a lost connection the next statement connects again and succeeds.
    QVERIFY(sjk.executeChecked(QStringLiteral("select 1"))); // the library itself answers
}

// The picture lock answers with a row that says whether it was granted: a second transaction that
// asks for the same picture's lock waits and, past the statement bound, fails as not granted in
// time; another picture's lock is granted at once.
void tst_SJKDatabase::pictureLockAnswersWithItsRow()
{
    SJK &sjk = *SJKObj;
    std::unique_ptr<LibraryTransaction> first = LibraryTransaction::begin(sjk);
    QVERIFY(first);
    QVERIFY(first->lockPicture(QStringLiteral("AAAA")));
    SJK other;
    pointAt(other, m_pg);
    other.setStatementTimeout(1);
    std::unique_ptr<LibraryTransaction> second = LibraryTransaction::begin(other);
    QVERIFY(second);
    // The same MD5 waits on the first transaction's lock until the one-second bound ends it.
    QVERIFY(!second->lockPicture(QStringLiteral("AAAA")));
    QCOMPARE(other.lastFailure(), SJK::Failure::TimedOut);
    QVERIFY(second->answered());
    std::unique_ptr<LibraryTransaction> third = LibraryTransaction::begin(other);
    QVERIFY(third);
    // A different MD5 is granted at once, even on the connection whose last lock request timed
    // out.
    QVERIFY(third->lockPicture(QStringLiteral("BBBB")));
    first.reset(); // rolled back on its own thread: the lock is free once that is done
    other.setStatementTimeout(SJK::kStatementTimeoutSeconds);
    std::unique_ptr<LibraryTransaction> fourth = LibraryTransaction::begin(other);
    QVERIFY(fourth);
    // With the default bound again, the freed lock on the first MD5 is granted.
    QVERIFY(fourth->lockPicture(QStringLiteral("AAAA")));
}

void tst_SJKDatabase::serverStoppedLast()
{
    platform::ScriptedPrompter prompter;
    SJK_Module::CreateAllTables();
    QVERIFY(!SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"));
    m_pg.stop();
    // With the server stopped, the lookup answers true, numbering gives -1 and the login call
    // returns true after prompting one message.
    QVERIFY(SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"));
    QCOMPARE(SJKObj->获得编号(), -1);
    QVERIFY(SJKObj->登录数据库("tumbo", "tumbo"));
    QCOMPARE(prompter.messages(), QStringList{QStringLiteral("数据库名称不存在！")});
    QString error;
    // Once started again, the lookup answers false as before.
    QVERIFY2(m_pg.start(&error), qPrintable(error));
    QVERIFY(!SJKObj->图片是否存在("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"));
}

QTEST_GUILESS_MAIN(tst_SJKDatabase)
#include "tst_sjkdatabase.moc"
