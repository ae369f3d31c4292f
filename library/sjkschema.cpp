/*
 * Checks the catalog for databases, tables and columns, builds CREATE TABLE text from a line-based
 * table spec, and adds, drops or empties tables and columns using the dialect's quoting. A spec
 * has the table name on its first line, then one CRLF-separated line per column giving name, type,
 * optional size and constraint. SJK_Module holds the spec for each table, the insert that fills
 * the group table, and CreateAllTables, which creates each missing table through the single
 * SJKObj. createSJKObj must have run first, or obj() raises error 91.
 */
#include "library/sjk.h"
#include "library/sjkmodule.h"

#include "platform/ansi.h"
#include "platform/settingsstore.h"

#include <QList>
#include <QStringList>

namespace {

// Separates spec lines. 获得创建数据表字符串 splits on exactly this pair, so a spec joined with a bare
// newline would be read as one line.
const QString kCrLf = QStringLiteral("\r\n");

// Takes the recordset by value, so it is released on return. Gives empty text for no recordset, no
// rows or no fields.
QString firstFieldText(std::unique_ptr<Recordset> rs)
{
    if (!rs || rs->RecordCount() < 1 || rs->fieldCount() < 1)
        return {};
    return fieldAsText(rs->field(0));
}

} // namespace

// True only when the dialect's database-exists query echoes the name back exactly, case included.
// A failed query gives empty text and therefore false.
bool SJK::KuTF(const QString &DataNameStr)
{
    const QString n = firstFieldText(SelectSQL(m_dialect->databaseExistsQuery(), {DataNameStr}));
    return n == DataNameStr;
}

// The name is folded by the dialect before it is used in both the query and the compare, so the
// parameter and the expected answer are spelled the same way.
bool SJK::查询数据表是否存在(const QString &DataNameStr, const QString &TableNameStr)
{
    const QString folded = m_dialect->foldIdentifier(TableNameStr);
    const QString n = firstFieldText(SelectSQL(m_dialect->tableExistsQuery(DataNameStr), {folded}));
    return n == folded;
}

// Trace for PICIDSpec: "Create table PICID(", then "id" + typeSql(整数, size) + constraintSql(主键) +
// ",", then the 识别符 line, then ");". The size is the third word only when typeNeedsSize says so. A
// column line with one word, or a sized type without its size, raises error 9. The column name and
// typeSql's text are joined with nothing between them.
QString SJK::获得创建数据表字符串(const QString &instr1) const
{
    if (instr1.isEmpty())
        return {};
    QString s = QStringLiteral("Create table ");
    const QStringList lines = instr1.split(kCrLf);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (i == 0) {
            s += line + QLatin1Char('(');
            continue;
        }
        // Empty lines, such as one after a trailing CRLF, are skipped. The comma already written
        // before such a line is what the chop below removes.
        if (line.isEmpty())
            continue;
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() < 2)
            throw SJKError{9, QStringLiteral("Subscript out of range")};
        QString size;
        if (SqlDialect::typeNeedsSize(words.at(1))) {
            if (words.size() < 3)
                throw SJKError{9, QStringLiteral("Subscript out of range")};
            size = words.at(2);
        }
        // The constraint is always the last word, however many words come before it.
        s += words.at(0) + m_dialect->typeSql(words.at(1), size) + m_dialect->constraintSql(words.last());
        if (i != lines.size() - 1)
            s += QLatin1Char(',');
    }
    if (s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s + QStringLiteral(");");
}

// A name the dialect will not quote answers false without a query. Otherwise the column is found
// by comparing its folded name with the field names of the dialect's first-row query on the table.
bool SJK::表格列是否存在(const QString &表名v, const QString &列名v)
{
    const std::optional<QString> table = m_dialect->quotedIdentifier(表名v);
    if (!table || !m_dialect->quotedIdentifier(列名v))
        return false;
    std::unique_ptr<Recordset> rs = SelectSQL(m_dialect->firstRowQuery(*table));
    if (!rs)
        return false;
    const QString wanted = m_dialect->foldIdentifier(列名v);
    for (int i = 0; i < rs->fieldCount(); ++i) {
        if (rs->fieldName(i) == wanted)
            return true;
    }
    rs->Close();
    return false;
}

// Returns whether the column exists afterwards, so a column that is already present gives true
// without any change. 数据类型v is rewritten in place when it is converted.
bool SJK::添加字段(const QString &表名v, const QString &列名v, QString &数据类型v)
{
    const std::optional<QString> table = m_dialect->quotedIdentifier(表名v);
    const std::optional<QString> column = m_dialect->quotedIdentifier(列名v);
    if (!table || !column)
        return false;
    if (!表格列是否存在(表名v, 列名v)) {
        // When the first character's code from platform::ansiCodes lies outside 0..255, 数据类型v is
        // read as spec words (type, optional size, constraint) and turned into SQL through the
        // dialect. mid(1) drops the first character of typeSql's text. Otherwise the text is taken
        // as SQL type text as given.
        const QVector<int> codes = platform::ansiCodes(数据类型v.left(1));
        const bool doubleByte = !codes.isEmpty() && (codes.first() < 0 || codes.first() > 255);
        if (doubleByte) {
            const QStringList words = 数据类型v.split(QLatin1Char(' '));
            const QString size = words.size() > 1 ? words.at(1) : QString();
            const QString type = m_dialect->typeSql(words.first(), size);
            if (!type.isEmpty())
                数据类型v = type.mid(1);
            数据类型v += m_dialect->constraintSql(words.last());
        }
        // The type text goes into the statement unbound, so any text with characters beyond those
        // isColumnTypeText allows is refused before sending.
        if (!isColumnTypeText(数据类型v))
            return false;
        ExecuteSQL(QStringLiteral("alter table ") + *table + QStringLiteral(" add ") + *column + QLatin1Char(' ') + 数据类型v);
    }
    return 表格列是否存在(表名v, 列名v);
}

// A name the dialect will not quote is ignored, with no statement sent and no error raised.
void SJK::清空表数据(const QString &表名v)
{
    if (const auto table = m_dialect->quotedIdentifier(表名v))
        ExecuteSQL(QStringLiteral("truncate table ") + *table);
}

// Returns true when the catalog no longer lists the table after the drop. A failed catalog query
// gives empty text, which also reads as gone.
bool SJK::删除数据表(const QString &表名v)
{
    const std::optional<QString> table = m_dialect->quotedIdentifier(表名v);
    if (!table)
        return false;
    ExecuteSQL(QStringLiteral("drop table ") + *table);
    return !查询数据表是否存在(数据库名称, 表名v);
}

// Checked the same way as 删除数据表, by calling 表格列是否存在 after the drop.
bool SJK::删除字段(const QString &表名v, const QString &列名v)
{
    const std::optional<QString> table = m_dialect->quotedIdentifier(表名v);
    const std::optional<QString> column = m_dialect->quotedIdentifier(列名v);
    if (!table || !column)
        return false;
    ExecuteSQL(QStringLiteral("alter table ") + *table + QStringLiteral(" drop column ") + *column);
    return !表格列是否存在(表名v, 列名v);
}

// Accepts letters and digits of any script, underscore, space, parentheses and comma.
// "nvarchar(50) not null" passes, "int;drop" fails on the semicolon, and empty text fails.
bool SJK::isColumnTypeText(const QString &typeText)
{
    if (typeText.isEmpty())
        return false;
    for (const char32_t c : typeText.toUcs4()) {
        const bool ok = QChar::isLetter(c) || QChar::isDigit(c) || c == U'_' || c == U' ' || c == U'(' || c == U')'
            || c == U',';
        if (!ok)
            return false;
    }
    return true;
}

namespace SJK_Module {
namespace {

// Joins lines into the spec format that 获得创建数据表字符串 parses.
QString spec(const QStringList &lines) { return lines.join(kCrLf); }

// Each flag becomes one bit column in PIC组名表. groupInsertStatement names the columns from this
// same list in the same order, so each row's values line up with them.
const QStringList kGroupFlags{
    QStringLiteral("登录系统"), QStringLiteral("用户组管理"), QStringLiteral("注册用户"), QStringLiteral("修改用户"),
    QStringLiteral("删除用户"), QStringLiteral("录入信息"), QStringLiteral("修改信息"), QStringLiteral("删除信息"),
    QStringLiteral("查询数据"), QStringLiteral("分析数据"), QStringLiteral("图片入库"), QStringLiteral("选图"),
    QStringLiteral("联系人")};

// Raises error 91 when createSJKObj has not run.
SJK &obj()
{
    if (!SJKObj)
        throw SJKError{91, QStringLiteral("Object variable or With block variable not set")};
    return *SJKObj;
}

// Reads the key from the FTPSQLSZ settings group; an empty setting falls back to a fixed default.
QString accountSetting(const char *key)
{
    const QString v = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QString::fromLatin1(key));
    return v.isEmpty() ? QStringLiteral("tumbo") : v;
}

} // namespace

// Replaces any earlier object, then fills the new one from the given connection values.
void createSJKObj(const ConnectionSettings::Values &values)
{
    SJKObj = std::make_unique<SJK>();
    SJKObj->fillFromSettings(values);
}

QString PICIDSpec()
{
    return spec({QStringLiteral("PICID"), QStringLiteral("id 整数 主键"), QStringLiteral("识别符 字符 50 不空")});
}

QString PICKUSpec()
{
    return spec({QStringLiteral("PICKU"), QStringLiteral("id 整数 主键"), QStringLiteral("编号 整数 不空"),
                 QStringLiteral("FileMD5 字符 40 不空"), QStringLiteral("图片名称 字符 50 不空"),
                 QStringLiteral("中文名称 字符 50 空"), QStringLiteral("英文名称 字符 max 空"),
                 QStringLiteral("客户名称 字符 50 空"), QStringLiteral("菜系 字符 50 空"), QStringLiteral("类别 字符 50 空"),
                 QStringLiteral("味型 字符 50 空"), QStringLiteral("材料 字符 50 空"),
                 QStringLiteral("烹饪方式 字符 50 max 空"), QStringLiteral("参考价格 字符 20 空"),
                 QStringLiteral("是否通用 字符 10 max 空"), QStringLiteral("TIF地址 字符 max 不空"),
                 QStringLiteral("JPG地址 字符 max 空"), QStringLiteral("热度 整数 空"), QStringLiteral("级别 整数 空")});
}

// Two fixed columns, followed by one not-null bit column for each entry of kGroupFlags.
QString GroupTableSpec()
{
    QStringList lines{QStringLiteral("PIC组名表"), QStringLiteral("id 整数 主键"), QStringLiteral("组名 字符 max 不空")};
    for (const QString &flag : kGroupFlags)
        lines << flag + QStringLiteral(" bit 不空");
    return spec(lines);
}

QString UserTableSpec()
{
    return spec({QStringLiteral("PIC用户信息表"), QStringLiteral("id 整数 主键"), QStringLiteral("组名 字符 max 不空"),
                 QStringLiteral("用户名 字符 50 不空"), QStringLiteral("密码 字符 50 不空"), QStringLiteral("注册用户 bit 不空"),
                 QStringLiteral("联系人ID 整数 空"), QStringLiteral("登录权限 bit 不空"), QStringLiteral("更新 bit 空"),
                 QStringLiteral("登录IP 字符 50 空"), QStringLiteral("登录更新 bit 空"), QStringLiteral("在线 bit 空")});
}

QString MenuListSpec()
{
    return spec({QStringLiteral("PIC菜谱列表"), QStringLiteral("id 整数 主键"), QStringLiteral("所属业务员 字符 max 空"),
                 QStringLiteral("所属AE 字符 max 空"), QStringLiteral("客户名称 字符 max 不空"), QStringLiteral("手机号 整数 不空"),
                 QStringLiteral("项目名称 字符 max 空"), QStringLiteral("项目进度 字符 max 空"), QStringLiteral("备注 字符 max 空")});
}

QString MenuDishSpec()
{
    QStringList lines{QStringLiteral("PIC菜谱数据表"), QStringLiteral("id 整数 主键"), QStringLiteral("菜谱ID 整数 空")};
    for (const char *name : {"中文名称", "英文名称", "日文名称", "类名", "菜系", "烹饪方式", "主料", "辅料", "质材", "味型", "起源", "介绍"})
        lines << QString::fromUtf8(name) + QStringLiteral(" 字符 max 空");
    lines << QStringLiteral("成本 价格 空") << QStringLiteral("正常售价 价格 空") << QStringLiteral("正常单位 字符 max 空")
          << QStringLiteral("会员售价 价格 空") << QStringLiteral("会员单位 字符 max 空") << QStringLiteral("毛利率 double 空")
          << QStringLiteral("图片编号 字符 max 空") << QStringLiteral("排版顺序 字符 max 空") << QStringLiteral("推荐 字符 max 空")
          << QStringLiteral("售价1 价格 空") << QStringLiteral("单位1 字符 max 空") << QStringLiteral("售价2 价格 空")
          << QStringLiteral("单位2 字符 max 空");
    return spec(lines);
}

QString ContactTableSpec()
{
    QStringList lines{QStringLiteral("PIC联系人表"), QStringLiteral("id 整数 主键")};
    for (const char *name : {"所属业务员", "所属AE", "所在公司", "姓名", "性别", "职务", "手机", "电话", "QQ", "邮箱"})
        lines << QString::fromUtf8(name) + QStringLiteral(" 字符 max 空");
    lines << QStringLiteral("生日 日期 空") << QStringLiteral("联系次数 整数 空") << QStringLiteral("最后联系日期 日期 空")
          << QStringLiteral("备注 字符 max 空") << QStringLiteral("常用联系人 字符 max 空");
    return spec(lines);
}

// Builds one multi-row insert of 8 groups, each with its name and 13 flag values. The first group,
// 管理员组, gets 'true' for every flag, and each other group gets 'true' only for 登录系统 and 选图. So the
// first row reads ('管理员组','true',...,'true') and the second reads ('录入员组','true','false',...).
QString groupInsertStatement()
{
    QString s = QStringLiteral("insert into PIC组名表(组名,") + kGroupFlags.join(QLatin1Char(',')) + QStringLiteral(") values(");
    const QStringList groups{QStringLiteral("管理员组"), QStringLiteral("录入员组"), QStringLiteral("分析员组"),
                             QStringLiteral("查看员组"), QStringLiteral("业务员组"), QStringLiteral("设计师组"),
                             QStringLiteral("AE组"), QStringLiteral("客户组")};
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g > 0)
            s += QStringLiteral(",(");
        s += QLatin1Char('\'') + groups.at(g) + QLatin1Char('\'');
        for (const QString &flag : kGroupFlags) {
            const bool on = g == 0 || flag == QStringLiteral("登录系统") || flag == QStringLiteral("选图");
            s += on ? QStringLiteral(",'true'") : QStringLiteral(",'false'");
        }
        s += QLatin1Char(')');
    }
    return s;
}

QString defaultAccountUser() { return accountSetting("DefaultAccountUser"); }
QString defaultAccountPassword() { return accountSetting("DefaultAccountPassword"); }

// Nothing is sent when the catalog already lists the table. Errors from obj() or ExecuteSQL pass
// on to the caller.
void CreateTableIfMissing(const QString &table, const QString &specText)
{
    SJK &o = obj();
    if (o.查询数据表是否存在(o.数据库名称, table))
        return;
    o.ExecuteSQL(o.获得创建数据表字符串(specText));
}

void CreatePICIDTable() { CreateTableIfMissing(QStringLiteral("PICID"), PICIDSpec()); }

// Each step swallows SJKError, so a failure on one table does not stop the rest. Errors of other
// types still leave the function.
void CreateAllTables()
{
    auto step = [](auto &&f) {
        try {
            f();
        } catch (const SJKError &) {
        }
    };
    step([] { CreateTableIfMissing(QStringLiteral("PICID"), PICIDSpec()); });
    step([] { CreateTableIfMissing(QStringLiteral("PICKU"), PICKUSpec()); });
    // The default groups are inserted only in the run that creates the table, so this step never
    // adds them to an existing table.
    step([] {
        SJK &o = obj();
        if (!o.查询数据表是否存在(o.数据库名称, QStringLiteral("PIC组名表"))) {
            o.ExecuteSQL(o.获得创建数据表字符串(GroupTableSpec()));
            o.ExecuteSQL(groupInsertStatement());
        }
    });
    step([] { CreateTableIfMissing(QStringLiteral("PIC用户信息表"), UserTableSpec()); });
    // Binds the default account name and password read from settings as a 管理员组 row.
    step([] {
        obj().ExecuteSQL(QStringLiteral("insert into PIC用户信息表(组名,用户名,密码,注册用户,登录权限) "
                                        "values('管理员组',?,?,'true','true')"),
                         {defaultAccountUser(), defaultAccountPassword()});
    });
    step([] { CreateTableIfMissing(QStringLiteral("PIC菜谱列表"), MenuListSpec()); });
    step([] { CreateTableIfMissing(QStringLiteral("PIC菜谱数据表"), MenuDishSpec()); });
    step([] { CreateTableIfMissing(QStringLiteral("PIC联系人表"), ContactTableSpec()); });
}

} // namespace SJK_Module
