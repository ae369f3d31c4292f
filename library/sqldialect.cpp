#include "library/sqldialect.h"

#include "platform/settingsstore.h"

namespace {

bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = c.isLetter() || c == QLatin1Char('_');
        const bool ok = i == 0 ? letter : (letter || c.isDigit());
        if (!ok)
            return false;
    }
    return true;
}

// A connection-text value that holds ";", "{" or "}" (or begins or ends with a blank) is put in
// braces with "}" doubled, so a setting cannot add attributes to the connection text; any other
// value is written as it stands.
QString attributeValue(const QString &v)
{
    const bool plain = !v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('{')) && !v.contains(QLatin1Char('}'))
        && !v.startsWith(QLatin1Char(' ')) && !v.endsWith(QLatin1Char(' '));
    if (plain)
        return v;
    QString inner = v;
    inner.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

// Shared by both dialects: the type words and sizes are the same, only the SQL differs.
enum class TypeWord { None, Int, Date, DateTime, Text, Bit, Money, Float, Double };

TypeWord typeWordOf(const QString &w)
{
    if (w == QStringLiteral("整数"))
        return TypeWord::Int;
    if (w == QStringLiteral("日期"))
        return TypeWord::Date;
    if (w == QStringLiteral("时间"))
        return TypeWord::DateTime;
    if (w == QStringLiteral("字符"))
        return TypeWord::Text;
    if (w == QStringLiteral("bit") || w == QStringLiteral("位"))
        return TypeWord::Bit;
    if (w == QStringLiteral("money") || w == QStringLiteral("价格"))
        return TypeWord::Money;
    if (w == QStringLiteral("float") || w == QStringLiteral("浮点型"))
        return TypeWord::Float;
    if (w == QStringLiteral("double") || w == QStringLiteral("双精度型"))
        return TypeWord::Double;
    return TypeWord::None;
}

class SqlServerDialect final : public SqlDialect
{
public:
    Kind kind() const override { return Kind::SqlServer; }
    QString connectionText(const QString &ipv, const QString &database, const QString &user,
                           const QString &password) const override
    {
        return QStringLiteral("driver={SQL SERVER};Server=") + attributeValue(ipv) + QStringLiteral(";database=")
            + attributeValue(database) + QStringLiteral(";Uid=") + attributeValue(user) + QStringLiteral(";pwd=")
            + attributeValue(password);
    }
    QString databaseExistsQuery() const override
    {
        return QStringLiteral("SELECT Name FROM Master..SysDatabases Where Name=? ORDER BY Name");
    }
    QString tableExistsQuery(const QString &database) const override
    {
        return QStringLiteral("SELECT Name FROM ") + quoted(database)
            + QStringLiteral("..SysObjects Where XType='U'  and Name = ? ORDER BY Name");
    }
    QString foldIdentifier(const QString &name) const override { return name; }
    QString firstRowQuery(const QString &table) const override
    {
        return QStringLiteral("select top(1) * from ") + table;
    }
    QString insertPicNumberQuery() const override
    {
        return QStringLiteral("insert into PICID(识别符) output inserted.id values(?)");
    }
    QString typeSql(const QString &typeWord, const QString &size) const override
    {
        switch (typeWordOf(typeWord)) {
        case TypeWord::Int: return QStringLiteral(" int");
        case TypeWord::Date: return QStringLiteral(" date");
        case TypeWord::DateTime: return QStringLiteral(" datetime");
        case TypeWord::Text: return QStringLiteral(" Nvarchar(") + size + QStringLiteral(")");
        case TypeWord::Bit: return QStringLiteral(" bit");
        case TypeWord::Money: return QStringLiteral(" money");
        case TypeWord::Float: return QStringLiteral(" float");
        case TypeWord::Double: return QStringLiteral(" float"); // SQL Server has no type "double"
        case TypeWord::None: break;
        }
        return {};
    }
    QString constraintSql(const QString &word) const override
    {
        if (word == QStringLiteral("主键"))
            return QStringLiteral(" primary key identity");
        return nullability(word);
    }

    static QString nullability(const QString &word)
    {
        if (word == QStringLiteral("空"))
            return QStringLiteral(" null");
        if (word == QStringLiteral("不空"))
            return QStringLiteral(" not null");
        return {};
    }

private:
    static QString quoted(const QString &name)
    {
        if (isPlainIdentifier(name))
            return name;
        QString inner = name;
        inner.replace(QStringLiteral("]"), QStringLiteral("]]"));
        return QLatin1Char('[') + inner + QLatin1Char(']');
    }
};

class PostgreSqlDialect final : public SqlDialect
{
public:
    Kind kind() const override { return Kind::PostgreSQL; }
    QString connectionText(const QString &ipv, const QString &database, const QString &user,
                           const QString &password) const override
    {
        const qsizetype comma = ipv.indexOf(QLatin1Char(','));
        const QString host = comma < 0 ? ipv : ipv.left(comma);
        const QString port = comma < 0 ? QString() : ipv.mid(comma + 1);
        return QStringLiteral("driver={PostgreSQL Unicode};Server=") + attributeValue(host) + QStringLiteral(";Port=")
            + attributeValue(port) + QStringLiteral(";database=") + attributeValue(database)
            + QStringLiteral(";Uid=") + attributeValue(user) + QStringLiteral(";pwd=") + attributeValue(password);
    }
    QString databaseExistsQuery() const override
    {
        return QStringLiteral("SELECT datname FROM pg_database WHERE datname=? ORDER BY datname");
    }
    QString tableExistsQuery(const QString &) const override
    {
        // A PostgreSQL connection sees the catalog of its own database only.
        return QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_type='BASE TABLE' "
                              "AND table_schema=current_schema() AND table_name=? ORDER BY table_name");
    }
    QString foldIdentifier(const QString &name) const override
    {
        QString out = name;
        for (QChar &c : out) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        }
        return out;
    }
    QString firstRowQuery(const QString &table) const override
    {
        return QStringLiteral("select * from ") + table + QStringLiteral(" limit 1");
    }
    QString insertPicNumberQuery() const override
    {
        return QStringLiteral("insert into PICID(识别符) values(?) returning id");
    }
    QString typeSql(const QString &typeWord, const QString &size) const override
    {
        switch (typeWordOf(typeWord)) {
        case TypeWord::Int: return QStringLiteral(" int");
        case TypeWord::Date: return QStringLiteral(" date");
        case TypeWord::DateTime: return QStringLiteral(" timestamp");
        case TypeWord::Text:
            if (size.compare(QStringLiteral("max"), Qt::CaseInsensitive) == 0)
                return QStringLiteral(" text");
            return QStringLiteral(" varchar(") + size + QStringLiteral(")");
        case TypeWord::Bit: return QStringLiteral(" boolean");
        case TypeWord::Money: return QStringLiteral(" money");
        case TypeWord::Float: return QStringLiteral(" float");
        case TypeWord::Double: return QStringLiteral(" double precision");
        case TypeWord::None: break;
        }
        return {};
    }
    QString constraintSql(const QString &word) const override
    {
        if (word == QStringLiteral("主键"))
            return QStringLiteral(" primary key generated by default as identity");
        return SqlServerDialect::nullability(word);
    }
};

} // namespace

const SqlDialect &SqlDialect::sqlServer()
{
    static const SqlServerDialect d;
    return d;
}

const SqlDialect &SqlDialect::postgreSQL()
{
    static const PostgreSqlDialect d;
    return d;
}

const SqlDialect &SqlDialect::fromSettings()
{
    const QString v = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("SQLDialect"));
    if (v.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return postgreSQL();
    return sqlServer();
}

bool SqlDialect::typeNeedsSize(const QString &typeWord) { return typeWordOf(typeWord) == TypeWord::Text; }
