/*
 * Implements the two SqlDialect variants as private classes, each handed out as one static
 * instance by sqlServer(), postgreSQL() or fromSettings(). Both classes share isPlainIdentifier
 * for name checks and typeWordOf for the column-spec type words, so the two dialects accept the
 * same words and differ only in the SQL they return. connectionText joins a dialect's server part
 * with the shared login part, and each login value passes through the dialect's attributeValue.
 * pictureLockTimeoutMs and pictureLockAnswer are shared by both dialects: the first bounds the
 * lock statement, the second reads its one answer row.
 */
#include "library/sqldialect.h"

#include "platform/settingsstore.h"

#include <QList>

#include <limits>

namespace {

// Letters of any script, digits and "_", at least one.
bool isPlainIdentifier(const QString &name)
{
    // An empty name is refused, so quotedIdentifier never gives "[]" or an empty pair of quotes.
    if (name.isEmpty())
        return false;
    // Walks code points rather than UTF-16 units, so a letter outside the BMP counts as one letter
    // instead of two surrogates that are not letters.
    for (const char32_t c : name.toUcs4()) {
        if (!(QChar::isLetter(c) || QChar::isDigit(c) || c == U'_'))
            return false;
    }
    return true;
}

// Only the space character counts; a tab at an end does not trigger braces.
bool blankAtAnEnd(const QString &v)
{
    return v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '));
}

// Shared by both dialects: the type words and sizes are the same, only the SQL differs.
enum class TypeWord { None, Int, Date, DateTime, Text, Bit, Money, Float, Double };

// Exact, case-sensitive comparison: "bit" is known but "BIT" gives None, and typeSql then returns
// "".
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
    // Only the native code decides; the server's text is ignored.
    bool isConflict(const QString &nativeCode, const QString &) const override
    {
        return nativeCode == QLatin1String("1205");
    }
    QString serverAttributes(const QString &ipv, int statementTimeoutSeconds) const override
    {
        // ipv goes into Server whole, so "<address>,<port>" stays as one value.
        QString s = QStringLiteral("driver={SQL SERVER};Server=") + written(ipv) + QLatin1Char(';');
        // FreeTDS: the time each request may wait for the server's answer, this connection's own.
        if (statementTimeoutSeconds > 0)
            s += QStringLiteral("Timeout=%1;").arg(statementTimeoutSeconds);
        return s;
    }
    QString attributeValue(LoginField, const QString &v) const override { return written(v); }
    bool canSend(LoginField, const QString &v) const override
    {
        // Every value is written through written(), which may brace it, so "};" and NUL are
        // refused in every field.
        return !v.contains(QStringLiteral("};")) && !v.contains(QChar(0));
    }
    QString unsendable(LoginField) const override { return QStringLiteral("};"); }
    // FreeTDS ends a braced value at the first "};" and undoes nothing inside it.
    static QString written(const QString &v)
    {
        // Examples: "a;b" becomes "{a;b}", " x" becomes "{ x}", "{x" becomes "{{x}", and "x}"
        // stays as it is.
        if (v.contains(QLatin1Char(';')) || v.startsWith(QLatin1Char('{')) || blankAtAnEnd(v))
            return QLatin1Char('{') + v + QLatin1Char('}');
        return v;
    }
    QString databaseExistsQuery() const override
    {
        // The database name is bound to "?", so it needs no quoting here.
        return QStringLiteral("SELECT Name FROM Master..SysDatabases Where Name=? ORDER BY Name");
    }
    QString tableExistsQuery(const QString &database) const override
    {
        // The database name goes through quoted(), which brackets any name instead of refusing it
        // as quotedIdentifier does.
        return QStringLiteral("SELECT Name FROM ") + quoted(database)
            + QStringLiteral("..SysObjects Where XType='U'  and Name = ? ORDER BY Name");
    }
    QString foldIdentifier(const QString &name) const override { return name; }
    std::optional<QString> quotedIdentifier(const QString &name) const override
    {
        if (!isPlainIdentifier(name))
            return std::nullopt;
        // A plain identifier cannot hold "]", so the name needs no escaping inside the brackets.
        return QLatin1Char('[') + name + QLatin1Char(']');
    }
    QString firstRowQuery(const QString &quotedTable) const override
    {
        return QStringLiteral("select top(1) * from ") + quotedTable;
    }
    QString insertPicNumberQuery() const override
    {
        // The OUTPUT clause hands back the new id as the statement's single result row.
        return QStringLiteral("insert into PICID(识别符) output inserted.id values(?)");
    }
    // The MD5 is bound to "?"; only the clamped number goes into the text, and a negative bound
    // becomes 0.
    QString pictureLockStatement(int lockTimeoutMs) const override
    {
        // An application lock owned by the transaction; sp_getapplock's answer is the one row.
        return QStringLiteral("SET NOCOUNT ON; declare @picture nvarchar(255) = N'PICKU.FileMD5:' + ?; declare @r int; "
                              "exec @r = sp_getapplock @Resource = @picture, @LockMode = 'Exclusive', "
                              "@LockOwner = 'Transaction', @LockTimeout = %1; select @r")
            .arg(qMax(0, lockTimeoutMs));
    }
    QString typeSql(const QString &typeWord, const QString &size) const override
    {
        switch (typeWordOf(typeWord)) {
        case TypeWord::Int: return QStringLiteral(" int");
        case TypeWord::Date: return QStringLiteral(" date");
        case TypeWord::DateTime: return QStringLiteral(" datetime");
        // The size goes in as given: "50" gives " Nvarchar(50)".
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
        // Every word except the primary-key word falls through to the shared null and not-null
        // words.
        return nullability(word);
    }

    // Static so that PostgreSqlDialect can reuse it; both servers spell these constraints the same
    // way.
    static QString nullability(const QString &word)
    {
        if (word == QStringLiteral("空"))
            return QStringLiteral(" null");
        if (word == QStringLiteral("不空"))
            return QStringLiteral(" not null");
        return {};
    }

private:
    // A regular identifier (not beginning with a digit) as it stands, anything else bracketed.
    static QString quoted(const QString &name)
    {
        // Examples: "Pic_1" stays as it is, "2x" becomes "[2x]", and "a]b" becomes "[a]]b]".
        if (isPlainIdentifier(name) && !name.at(0).isDigit())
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
    // PostgreSQL's native code is ignored; only the message words are matched, in any letter case.
    bool isConflict(const QString &, const QString &text) const override
    {
        return text.contains(QLatin1String("deadlock detected"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("could not serialize access"), Qt::CaseInsensitive);
    }
    QString serverAttributes(const QString &ipv, int statementTimeoutSeconds) const override
    {
        const qsizetype comma = ipv.indexOf(QLatin1Char(','));
        const QString host = comma < 0 ? ipv : ipv.left(comma);
        const QString port = comma < 0 ? QString() : ipv.mid(comma + 1);
        QString s = QStringLiteral("driver={PostgreSQL Unicode};Server=") + host + QStringLiteral(";Port=") + port
            + QLatin1Char(';');
        // The server cancels a statement (a lock wait included) that runs longer than this.
        if (statementTimeoutSeconds > 0)
            s += QStringLiteral("pqopt={options=-cstatement_timeout=%1};").arg(qint64(statementTimeoutSeconds) * 1000);
        return s;
    }
    QString attributeValue(LoginField field, const QString &v) const override
    {
        // Only the password is ever braced: "a}b;" becomes "{a}}b;}", while database and user
        // names always stay as they are.
        const bool plain = !v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('{')) && !v.contains(QLatin1Char('}'))
            && !blankAtAnEnd(v);
        if (field != LoginField::Password || plain)
            return v;
        QString inner = v;
        inner.replace(QStringLiteral("}"), QStringLiteral("}}"));
        return QLatin1Char('{') + inner + QLatin1Char('}');
    }
    bool canSend(LoginField field, const QString &v) const override
    {
        if (v.contains(QChar(0)))
            return false;
        // A password may hold anything except NUL, because attributeValue braces it and doubles
        // "}".
        return field == LoginField::Password || (!v.contains(QLatin1Char(';')) && !v.startsWith(QLatin1Char('{')));
    }
    QString unsendable(LoginField field) const override
    {
        // Returns an empty text for the password, which canSend refuses only for NUL.
        return field == LoginField::Password ? QString() : QStringLiteral(";");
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
        // Folds ASCII letters only: "PicKU" becomes "picku", and non-ASCII letters stay unchanged.
        for (QChar &c : out) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        }
        return out;
    }
    std::optional<QString> quotedIdentifier(const QString &name) const override
    {
        if (!isPlainIdentifier(name))
            return std::nullopt;
        // Folding before quoting makes the quoted name match a table created unquoted: "PICKU"
        // becomes "\"picku\"".
        return QLatin1Char('"') + foldIdentifier(name) + QLatin1Char('"');
    }
    QString firstRowQuery(const QString &quotedTable) const override
    {
        return QStringLiteral("select * from ") + quotedTable + QStringLiteral(" limit 1");
    }
    QString insertPicNumberQuery() const override
    {
        return QStringLiteral("insert into PICID(识别符) values(?) returning id");
    }
    // lockTimeoutMs is ignored here; the wait is bounded by the statement_timeout that
    // serverAttributes sets.
    QString pictureLockStatement(int) const override
    {
        // A transaction-scoped advisory lock on a 64-bit hash of the MD5; it answers only once
        // granted (a wait past statement_timeout fails the statement), then with 0.
        return QStringLiteral("select 0 from (select pg_advisory_xact_lock(hashtextextended('PICKU.FileMD5:' || "
                              "cast(? as text), 0))) as granted");
    }
    QString typeSql(const QString &typeWord, const QString &size) const override
    {
        switch (typeWordOf(typeWord)) {
        case TypeWord::Int: return QStringLiteral(" int");
        case TypeWord::Date: return QStringLiteral(" date");
        case TypeWord::DateTime: return QStringLiteral(" timestamp");
        case TypeWord::Text:
            // "max" in any letter case gives the unbounded text type; any other size gives
            // varchar(size).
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
        // Reuses the SQL Server words for null and not null.
        return SqlServerDialect::nullability(word);
    }
};

} // namespace

QString SqlDialect::connectionText(const QString &ipv, const QString &database, const QString &user,
                                   const QString &password, int statementTimeoutSeconds) const
{
    // The server part comes first and the login part last; every attribute in both parts ends in
    // ";".
    return serverAttributes(ipv, statementTimeoutSeconds) + loginAttributes(database, user, password);
}

QString SqlDialect::loginAttributes(const QString &database, const QString &user, const QString &password,
                                    bool passwordFirst) const
{
    // For database "pics", user "u" and password "p" this gives "database=pics;Uid=u;pwd=p;", or
    // "pwd=p;database=pics;Uid=u;" with passwordFirst.
    const QString pwd = QStringLiteral("pwd=") + attributeValue(LoginField::Password, password) + QLatin1Char(';');
    const QString rest = QStringLiteral("database=") + attributeValue(LoginField::Database, database)
        + QStringLiteral(";Uid=") + attributeValue(LoginField::User, user) + QLatin1Char(';');
    return passwordFirst ? pwd + rest : rest + pwd;
}

const SqlDialect &SqlDialect::sqlServer()
{
    // A function-local static is built once, on first use, and C++ makes that construction
    // thread-safe; the returned reference stays valid until exit.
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
    // The setting is read again on every call; nothing is cached.
    const QString v = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("SQLDialect"));
    if (v.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return postgreSQL();
    return sqlServer();
}

int SqlDialect::pictureLockTimeoutMs(int statementTimeoutSeconds)
{
    // For 30 s the bound is 30000 ms, and the quarter (7500) is capped at 5000, giving 25000; 8 s
    // gives 8000 - 2000 = 6000; 0 falls back to 30 s.
    const qint64 bound = qint64(statementTimeoutSeconds > 0 ? statementTimeoutSeconds : 30) * 1000;
    // Very large bounds are clamped to the largest int.
    return int(qMin<qint64>(bound - qMin<qint64>(bound / 4, 5000), std::numeric_limits<int>::max()));
}

SqlDialect::LockAnswer SqlDialect::pictureLockAnswer(const Recordset *rows)
{
    // A null recordset, any row count other than one, or any field count other than one is
    // Refused.
    if (!rows || rows->RecordCount() != 1 || rows->fieldCount() != 1)
        return LockAnswer::Refused;
    const QVariant v = rows->field(0);
    bool isNumber = false;
    // SQL NULL is mapped to -999, which ends in Refused below.
    const qlonglong answer = v.isNull() ? -999 : v.toLongLong(&isNumber);
    if (!isNumber && !v.isNull())
        return LockAnswer::Refused;
    // Any non-negative answer counts, covering SQL Server's 0 and 1 and PostgreSQL's 0.
    if (answer >= 0)
        return LockAnswer::Granted;
    // -1 is TimedOut, -3 is Deadlock, and anything else, such as -2, is Refused.
    return answer == -1 ? LockAnswer::TimedOut : answer == -3 ? LockAnswer::Deadlock : LockAnswer::Refused;
}

// Only the text type word takes a size.
bool SqlDialect::typeNeedsSize(const QString &typeWord) { return typeWordOf(typeWord) == TypeWord::Text; }
