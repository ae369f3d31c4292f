/*
 * Runs the login against PIC用户信息表 and PIC组名表 and keeps each user's online, update and login-update
 * flags there. 登录数据库 checks the input, the database, the user row and the password, then ZuName
 * copies the group's permission columns into the object's flags, and 登录系统v among them decides
 * whether 是否登录成功v is set. The other members each send one statement with the user name bound; the
 * flag readers answer false or "" whenever the row cannot be read, while the login and permission
 * lookups turn a null recordset into SJKError 91.
 */
#include "library/sjk.h"

#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/textrules.h"

namespace {

void inform(const QString &text) { platform::prompter().inform(text); }

// SelectSQL answers null on any failure; the lookups that must fail to the caller throw this
// error, number 91, instead.
SJKError noRecordset() { return SJKError{91, QStringLiteral("Object variable or With block variable not set")}; }

} // namespace

bool SJK::登录数据库(const QString &UserStr1, const QString &PassStr1)
{
    try {
        if (platform::trimBlanks(UserStr1).isEmpty() || platform::trimBlanks(PassStr1).isEmpty()) {
            inform(QStringLiteral("请把用户名或者密码输入完整！"));
            return true;
        }
        if (!KuTF(数据库名称)) {
            inform(QStringLiteral("数据库名称不存在！"));
            return true;
        }
        std::unique_ptr<Recordset> rs = SelectSQL(QStringLiteral("select * from PIC用户信息表 where 用户名=?"), {UserStr1});
        if (!rs)
            throw noRecordset();
        if (rs->RecordCount() <= 0) {
            inform(QStringLiteral("该用户不存在!"));
            return true;
        }
        if (fieldAsText(rs->field(QStringLiteral("密码"))) != PassStr1) {
            inform(QStringLiteral("密码不正确!"));
            // DLjs counts failed attempts over the whole run: starting at 0, the first two wrong
            // passwords raise it to 1 and 2, and the third finds 2 and ends the program.
            if (DLjs >= 2) {
                platform::endProgram();
                return false;
            }
            // The dialog selects the whole password text after a failed attempt.
            ++DLjs;
            return true;
        }
        // 当前用户v is set before the permission checks, so it holds the name even when the login is
        // then refused.
        当前用户v = UserStr1;
        ZuName(fieldAsText(rs->field(QStringLiteral("组名"))));
        if (!fieldAsBool(rs->field(QStringLiteral("登录权限")))) {
            inform(QStringLiteral("此用户未取得“登录”权限"));
            rs->Close();
            platform::endProgram();
            return false;
        }
        if (登录系统v) {
            是否登录成功v = true;
            登录密码 = PassStr1;
            用户名 = UserStr1;
        } else {
            inform(QStringLiteral("此用户组未取得“登录”权限"));
            rs->Close();
        }
    } catch (const SJKError &e) {
        // Every SJKError of the steps above, such as 91 for an unreadable user or group table,
        // ends here as a message, and the call still returns true.
        inform(QStringLiteral("有错误,%1 ,请重试").arg(e.number));
    }
    return true;
}

void SJK::ZuName(const QString &idlong)
{
    std::unique_ptr<Recordset> rs = SelectSQL(QStringLiteral("select * from PIC组名表 where 组名=?"), {idlong});
    if (!rs)
        throw noRecordset();
    // Without a group row the thirteen flags keep the values they had before.
    if (rs->RecordCount() <= 0)
        return;
    当前组名v = fieldAsText(rs->field(QStringLiteral("组名")));
    // flags and columns are parallel: entry i of one is filled from the column at entry i of the
    // other, so a new permission needs both lists changed at the same place.
    bool *flags[] = {&登录系统v, &用户组管理v, &注册用户v, &修改用户v, &删除用户v, &录入信息v, &修改信息v,
                     &删除信息v, &查询数据v, &分析数据v, &图片入库v, &选图v, &联系人v};
    const char *columns[] = {"登录系统", "用户组管理", "注册用户", "修改用户", "删除用户", "录入信息", "修改信息",
                             "删除信息", "查询数据", "分析数据", "图片入库", "选图", "联系人"};
    for (size_t i = 0; i < std::size(flags); ++i)
        *flags[i] = fieldAsBool(rs->field(QString::fromUtf8(columns[i])));
}

std::unique_ptr<Recordset> SJK::selectUser(const QString &usS)
{
    return SelectSQL(QStringLiteral("select * from PIC用户信息表 where 用户名 =?"), {usS});
}

// These statements have no where clause and change every user row.
void SJK::全部更新() { ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 登录='True',登录更新='True';")); }

void SJK::SHEGenXin() { ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 更新='True';")); }

void SJK::DonLouSHEGenXin() { ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 登录更新='True';")); }

void SJK::MyDonLou(const QString &usS)
{
    ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 在线='True',登录IP=? where 用户名=?;"), {本机IPV, usS});
}

void SJK::MyTUCHU(const QString &usS)
{
    ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 在线='False',登录IP='' where 用户名=?;"), {usS});
}

void SJK::XXSHEGenXin() { ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 登录更新='True',在线='False',登录IP='';")); }

void SJK::设置用户更新为False(const QString &usS)
{
    ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 更新='False' where 用户名=?;"), {usS});
}

void SJK::设置用户登录更新为False(const QString &usS)
{
    ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 set 登录更新='False',在线='True',登录IP=? where 用户名=?;"),
               {本机IPV, usS});
}

bool SJK::DQUserZX(const QString &usS)
{
    std::unique_ptr<Recordset> rs = selectUser(usS);
    try {
        // A failed query, an unknown user and an unreadable field all answer false.
        return rs && rs->RecordCount() > 0 && fieldAsBool(rs->field(QStringLiteral("在线")));
    } catch (const SJKError &) {
        return false;
    }
}

bool SJK::DQUserGX(const QString &usS)
{
    std::unique_ptr<Recordset> rs = selectUser(usS);
    try {
        return rs && rs->RecordCount() > 0 && fieldAsBool(rs->field(QStringLiteral("更新")));
    } catch (const SJKError &) {
        return false;
    }
}

bool SJK::DQUserDLGX(const QString &usS)
{
    std::unique_ptr<Recordset> rs = selectUser(usS);
    try {
        return rs && rs->RecordCount() > 0 && fieldAsBool(rs->field(QStringLiteral("登录更新")));
    } catch (const SJKError &) {
        return false;
    }
}

QString SJK::DQUserIP(const QString &usS)
{
    std::unique_ptr<Recordset> rs = selectUser(usS);
    try {
        if (rs && rs->RecordCount() > 0)
            return fieldAsText(rs->field(QStringLiteral("登录IP")));
    } catch (const SJKError &) {
    }
    return {};
}

void SJK::查找单用户登录权限(int &CHECKn, const QString &ZM)
{
    std::unique_ptr<Recordset> rs = SelectSQL(QStringLiteral("select * from PIC用户信息表 where 用户名=?"), {ZM});
    if (!rs)
        throw noRecordset();
    // CHECKn keeps the value the caller gave it when no user row matches.
    if (rs->RecordCount() != 0)
        CHECKn = fieldAsBool(rs->field(QStringLiteral("登录权限"))) ? 1 : 0;
}

void SJK::保存单用户登录权限(int CHECKn, const QString &ZM)
{
    const QString value = CHECKn == 1 ? QStringLiteral("True") : QStringLiteral("False");
    ExecuteSQL(QStringLiteral("UPDATE PIC用户信息表 SET 登录权限='") + value + QStringLiteral("' where 用户名=?"), {ZM});
    // ExecuteSQL reports nothing, so this message shows whether or not the update ran.
    inform(QStringLiteral("保存成功"));
}
