#pragma once
// The statements in which SQL Server and PostgreSQL differ: the connection text's server part,
// the catalog queries, the first-row query, the column types and identity of the column-spec
// language, and the insert that hands back the new picture number. Production speaks SQL Server
// (ODBC driver "SQL SERVER"); PostgreSQL (driver "PostgreSQL Unicode") serves the test server.
// The setting SQLDialect of section FTPSQLSZ picks one: "PostgreSQL" (any letter case) for
// PostgreSQL, anything else (absent included) for SQL Server.
//
// Query texts hold "?" where a value is bound; values are never part of the text.
#include "library/recordset.h"

#include <QString>

#include <optional>

class SqlDialect
{
public:
    enum class Kind { SqlServer, PostgreSQL };

    virtual ~SqlDialect() = default;
    virtual Kind kind() const = 0;

    // The ODBC connection text: the server part (driver, server, the statement bound), then the
    // login part "database=<d>;Uid=<u>;pwd=<p>;". Every attribute ends in ";": a text that ends
    // without one hands the last value a NUL (QODBC passes the terminating NUL in the length).
    // ipv is "<address>,<port>"; statementTimeoutSeconds bounds each statement (0: no bound).
    QString connectionText(const QString &ipv, const QString &database, const QString &user, const QString &password,
                           int statementTimeoutSeconds) const;
    virtual QString serverAttributes(const QString &ipv, int statementTimeoutSeconds) const = 0;
    // The login part, its attributes in the order given (database, user, password by default).
    QString loginAttributes(const QString &database, const QString &user, const QString &password,
                            bool passwordFirst = false) const;
    // The three typed values of the login part.
    enum class LoginField { Database, User, Password };
    // One value written so that the driver reads it back exactly: as it stands, or in braces when
    // it holds ";", begins with "{" or has a blank at either end. SQL Server (FreeTDS) reads every
    // value so and undoes nothing inside braces, so "}" stays as it is. PostgreSQL (psqlodbc)
    // undoes braces (and a doubled "}") in the password only; the database and user names are
    // written as they stand.
    virtual QString attributeValue(LoginField field, const QString &value) const = 0;
    // False for a value the driver cannot receive as typed: for SQL Server one holding "};",
    // which ends a braced value early; for PostgreSQL a database or user name holding ";" or
    // beginning with "{"; for both, one holding a NUL character.
    virtual bool canSend(LoginField field, const QString &value) const = 0;
    // What canSend refuses in a field, in words for the settings dialog's message ("};").
    virtual QString unsendable(LoginField field) const = 0;
    // One bound value: the database name. The first field of a row is the name found.
    virtual QString databaseExistsQuery() const = 0;
    // One bound value: the table name as foldIdentifier gives it. database is a setting: it is
    // written as it stands when it is a plain identifier, quoted otherwise.
    virtual QString tableExistsQuery(const QString &database) const = 0;
    // How the server stores an unquoted identifier (PostgreSQL folds ASCII letters to lower case).
    virtual QString foldIdentifier(const QString &name) const = 0;
    // A table or column name written into a statement: only names made of letters of any script,
    // digits and "_" are accepted, quoted for the dialect (PostgreSQL after folding); anything
    // else gives no name and the statement must not run.
    virtual std::optional<QString> quotedIdentifier(const QString &name) const = 0;
    // The first row of table (all columns); the table as quotedIdentifier gives it.
    virtual QString firstRowQuery(const QString &quotedTable) const = 0;
    // Inserts one PICID row whose key is the one bound value and returns its id as the only field.
    virtual QString insertPicNumberQuery() const = 0;
    // Takes an exclusive lock of the library's own on one picture's MD5 (the one bound value) that
    // lasts until the transaction ends: a second upload of the same picture waits there until the
    // first one's row is committed or given up. The lock lives beside the tables: PICKU is left as
    // it is. The statement answers with one row of one integer, read by pictureLockAnswer, and
    // nothing before it (SQL Server: SET NOCOUNT ON, so no count of the statements before the
    // select comes first: QODBC reads the first result only and never asks for more). The wait is
    // bounded by the server within lockTimeoutMs (SQL Server: sp_getapplock's @LockTimeout, an
    // answer of -1; PostgreSQL: the statement bound, statement_timeout), and by the watchdog.
    virtual QString pictureLockStatement(int lockTimeoutMs) const = 0;
    // The lock's own bound for a statement bound of statementTimeoutSeconds (0: the default 30 s):
    // a quarter less, at most 5 s less, so that the server's answer "not granted" comes before
    // the driver gives the statement up.
    static int pictureLockTimeoutMs(int statementTimeoutSeconds);
    // How the lock statement answered: Granted for one integer of 0 or more (SQL Server: 0 at once,
    // 1 after waiting), TimedOut for -1 (not granted within its bound), Deadlock for -3 (chosen as
    // a deadlock victim), Refused for anything else (-2 cancelled, -999 a wrong call, no row, no
    // number).
    enum class LockAnswer { Granted, TimedOut, Deadlock, Refused };
    static LockAnswer pictureLockAnswer(const Recordset *rows);
    // Whether a refused statement was given up by the server to settle a conflict with another
    // connection's work: chosen as a deadlock victim, or not serializable with it. The server
    // has rolled the transaction back; the same work tried again may pass. SQL Server: native
    // error 1205 (SQLSTATE 40001). PostgreSQL: SQLSTATE 40P01 or 40001, known by the server's
    // words ("deadlock detected", "could not serialize access"), as its ODBC driver passes its
    // own error numbers. nativeCode and text as QSqlError gives them.
    virtual bool isConflict(const QString &nativeCode, const QString &text) const = 0;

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
