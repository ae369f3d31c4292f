#pragma once
// The statements in which SQL Server and PostgreSQL differ: the connection text's server part,
// the catalog queries, the first-row query, the column types and identity of the column-spec
// language, and the insert that hands back the new picture number. Production speaks SQL Server
// (ODBC driver "SQL SERVER"); PostgreSQL (driver "PostgreSQL Unicode") serves the test server.
// The setting SQLDialect of section FTPSQLSZ picks one: "PostgreSQL" (any letter case) for
// PostgreSQL, anything else (absent included) for SQL Server.
//
// Query texts hold "?" where a value is bound; values are never part of the text.
#include <QString>

class SqlDialect
{
public:
    enum class Kind { SqlServer, PostgreSQL };

    virtual ~SqlDialect() = default;
    virtual Kind kind() const = 0;

    // The ODBC connection text. ipv is "<address>,<port>". A value holding ";", "{" or "}" is
    // written in braces ("}" doubled) so that it stays one value; others are written as they stand.
    virtual QString connectionText(const QString &ipv, const QString &database, const QString &user,
                                   const QString &password) const = 0;
    // One bound value: the database name. The first field of a row is the name found.
    virtual QString databaseExistsQuery() const = 0;
    // One bound value: the table name as foldIdentifier gives it. database is a setting: it is
    // written as it stands when it is a plain identifier, quoted otherwise.
    virtual QString tableExistsQuery(const QString &database) const = 0;
    // How the server stores an unquoted identifier (PostgreSQL folds ASCII letters to lower case).
    virtual QString foldIdentifier(const QString &name) const = 0;
    // The first row of table (all columns).
    virtual QString firstRowQuery(const QString &table) const = 0;
    // Inserts one PICID row whose key is the one bound value and returns its id as the only field.
    virtual QString insertPicNumberQuery() const = 0;

    // Column-spec language: the SQL after a column name for a type word (size is word 3, used by
    // 字符 only), and for a constraint word. Unknown words give "".
    virtual QString typeSql(const QString &typeWord, const QString &size) const = 0;
    virtual QString constraintSql(const QString &word) const = 0;

    static const SqlDialect &sqlServer();
    static const SqlDialect &postgreSQL();
    // The dialect the setting picks.
    static const SqlDialect &fromSettings();
    // True when a type word needs word 3 (字符).
    static bool typeNeedsSize(const QString &typeWord);
};
