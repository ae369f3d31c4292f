#pragma once
// SJK, the one database class of the picture library, and its helpers.
//
// Every statement runs on an ODBC connection of its own (Qt SQL, QODBC), opened from the current
// public variables and closed when the statement's rows have been read; nothing is pooled.
// Values (MD5s, user names, passwords, names, keys) are always bound as parameters ("?" in the
// text), never written into a statement, so no typed text can change what a statement does.
// The statements in which SQL Server and PostgreSQL differ come from the dialect (sqldialect.h).
//
// Failures follow the system's rules: SelectSQL answers null, ExecuteSQL swallows, the members
// that the system lets fail "to the caller" throw SJKError (recordset.h).
#include "library/connectionsettings.h"
#include "library/recordset.h"
#include "library/sqldialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class SJK
{
public:
    SJK();

    // Public variables, in the class's order. Booleans are the 16-bit flags of the class.
    QString 数据库名称;
    QString 数据库用户名;
    QString 数据库密码;
    QString IP或域名;
    QString 数据库端口号;
    QString 解密密码;
    QString 用户名;
    QString 登录密码;
    QString 是否保存登录密码;
    QString 是否开机启动;
    QString 本机编号;
    QString INIADDstr;
    bool 网络读取v = false;
    bool 是否联网 = false;
    QString IPV;
    QString 当前用户v;
    QString 当前组名v;
    bool 登录系统v = false;
    bool 用户组管理v = false;
    bool 注册用户v = false;
    bool 修改用户v = false;
    bool 删除用户v = false;
    bool 录入信息v = false;
    bool 修改信息v = false;
    bool 删除信息v = false;
    bool 查询数据v = false;
    bool 分析数据v = false;
    bool 图片入库v = false;
    bool 选图v = false;
    bool 联系人v = false;
    bool 是否登录成功v = false;
    std::int32_t DLjs = 0;
    QString 本机IPV;
    std::int32_t 最后ID = 0;
    QString 本地小图地址v;
    QString 本地大图地址v;

    // Picture numbering and file names.
    QString 获得后缀名(const QString &instr1) const;
    // Throws SJKError 5 for a name without a point.
    QString 获得没有后缀名的文件名(const QString &instr1) const;
    // The number of the PICID row this call inserted (-1 when none could be taken). The identity
    // value comes back from the insert itself, so two calls never share a number. PICID is created
    // and the insert sent once more only when the insert was refused and the catalog then says
    // the table is missing; any other failure (no connection, no answer in time, a lost
    // connection, another refusal) ends the call at once, so the numbering of a library that
    // stopped answering costs one statement's bound. lastFailure() and lastError() tell why -1.
    std::int32_t 获得编号();
    bool 图片MD5和ADD是否存在(const QString &tmpFileMD5, const QString &FilePath1);
    // True when PICKU holds the MD5, and also when the library cannot be asked.
    bool 图片是否存在(const QString &tmpFileMD5);

    // Catalog and schema.
    bool KuTF(const QString &DataNameStr);
    // Lookups: a failure (also no recordset) throws SJKError.
    QVariant 获得联系人ID(const QString &LXRSTRTMP);
    QVariant 获得联系人STR(std::int32_t idlong);
    QVariant 获得PIC菜谱列表项目名称STR(std::int32_t idlong);
    QVariant 获得分店ID(const QString &LXRSTRTMP);
    QVariant 获得分店STR(std::int32_t idlong);
    QVariant 获得品牌ID(const QString &LXRSTRTMP);
    QVariant 获得品牌STR(std::int32_t idlong);
    bool 查询数据表是否存在(const QString &DataNameStr, const QString &TableNameStr);
    // The Create table statement of a column-spec text (lines joined by CR LF); throws SJKError 9
    // for a column line without a type word or a 字符 line without a size.
    QString 获得创建数据表字符串(const QString &instr1) const;
    // The five members below write table and column names into their statements: a name that is
    // not made of letters of any script, digits and "_" (SqlDialect::quotedIdentifier) is refused
    // before anything is sent, and the member fails (False; 清空表数据 does nothing).
    // A type text that begins with a Chinese character is translated and written back before the
    // alter: the type of its first word (an unknown word leaves the text as it stands), then the
    // constraint of its last word. Other type texts are used unchanged. A type text (after the
    // translation) holding anything but letters, digits, "_", blanks, "(", ")" and "," is
    // refused too: it is written into the statement as well.
    bool 添加字段(const QString &表名v, const QString &列名v, QString &数据类型v);
    void 清空表数据(const QString &表名v);
    bool 删除数据表(const QString &表名v);
    bool 删除字段(const QString &表名v, const QString &列名v);
    bool 表格列是否存在(const QString &表名v, const QString &列名v);
    static bool isColumnTypeText(const QString &typeText);

    // Users, groups and login. ZuName throws SJKError when the group query cannot run.
    void ZuName(const QString &idlong);
    void 查找单用户登录权限(int &CHECKn, const QString &ZM);
    void 保存单用户登录权限(int CHECKn, const QString &ZM);

    // Statement execution. SelectSQL trims the query, gives null on any failure; ExecuteSQL runs
    // the statement unchanged and reports nothing. params are bound to the "?" in order.
    std::unique_ptr<Recordset> SelectSQL(const QString &SQL, const QVariantList &params = {});
    void ExecuteSQL(const QString &SQL, const QVariantList &params = {});
    // ExecuteSQL that says whether the statement ran (the upload must know that its row exists).
    bool executeChecked(const QString &SQL, const QVariantList &params = {});
    // One statement in a transaction of its own, committed only while its caller still waits for
    // it: a statement given up by the watchdog before its commit was sent is rolled back (or dies
    // with its connection), never committed later. Unknown when the commit was sent and no answer
    // came (the connection dropped, the watchdog fired while the commit waited): the row may be
    // there; the caller looks.
    enum class WriteOutcome { Written, NotWritten, Unknown };
    WriteOutcome executeInTransaction(const QString &SQL, const QVariantList &params = {});
    // After an Unknown outcome of executeInTransaction (other statements may run in between):
    // its commit is still waiting for the server, so a look that does not find the row proves
    // nothing yet.
    bool commitStillWaiting() const;

    // How the last statement (SelectSQL, ExecuteSQL, executeChecked) ended: NoConnection when no
    // connection could be opened (server not reachable, login refused, or the login bound
    // passed), TimedOut when the server did not answer the statement within the statement bound,
    // Refused when the server answered with an error (a missing table, a value too long for its
    // column, a broken statement), ConnectionLost when the connection broke under the statement
    // (the server restarted, its process for this connection ended): after a failed statement the
    // same connection is asked once more ("select 1"), and one that cannot answer that was lost.
    enum class Failure { None, NoConnection, TimedOut, Refused, ConnectionLost };
    Failure lastFailure() const { return m_lastFailure; }
    // The server's (or the driver's) text for the last statement that failed with an answer
    // (Refused, ConnectionLost); "" otherwise.
    QString lastError() const { return m_lastError; }
    // The last statement was Refused to settle a conflict with another connection (chosen as a
    // deadlock victim, or not serializable: SqlDialect::isConflict; for the picture lock, its
    // answer "deadlock victim"). Its transaction is rolled back; the work may pass when tried
    // again.
    bool lastConflict() const { return m_lastConflict; }

    // The login; the caller reads 是否登录成功v afterwards. Returns false when it ended the
    // program (the third wrong password of the run, a user without 登录权限): the caller must
    // return at once.
    bool 登录数据库(const QString &UserStr1, const QString &PassStr1);
    void 全部更新();
    void SHEGenXin();
    void DonLouSHEGenXin();
    void MyDonLou(const QString &usS);
    void MyTUCHU(const QString &usS);
    void XXSHEGenXin();
    bool DQUserZX(const QString &usS);
    void 设置用户更新为False(const QString &usS);
    void 设置用户登录更新为False(const QString &usS);
    bool DQUserGX(const QString &usS);
    bool DQUserDLGX(const QString &usS);
    QString DQUserIP(const QString &usS);

    // Network and name resolution.
    // The body of an HTTP GET as code-page-936 text, "" after the 3.5 s bound; events are pumped.
    QString 获取远程网页源码1(const QString &strUrl);
    QString 读取网络文件字符串1(const QString &strUrl);
    // An empty strUrl receives the check address (setting NetCheckUrl of section FTPSQLSZ).
    bool 有没有联网(QString &strUrl);
    bool 是否IP地址(const QString &outstr) const;
    // Dotted IPv4 address of a host name; "" after the message "没有找到主机。". The empty name
    // (or blanks only) is this computer, as for the Windows name service: its address, or
    // 127.0.0.1 when its host name has none; so empty connection settings show no message.
    QString 域名转IP地址(QString URL);
    QString TiHuanZiFu(const QString &inputStr, const QString &Yan, const QString &Xin) const;
    QVariant 加密(const QString &password, const QString &from_text) const;
    QVariant 解密(const QString &password, const QString &from_text) const;
    // <local data folder>/<exe name>/<exe name>Temp.zelq; the folder is created.
    QVariant 获得INIADDstr();
    // Dotted IPv4 address of a computer, this one for "" (by its host name: "" when that has no
    // address); "" on any failure, no message. A name of blanks only is trimmed to the empty
    // name, which the name service reads as this computer (see 域名转IP地址).
    QString 用电脑名获得IP地址(const QString &sHost);

    // Our own helpers.
    // Start-up fill: copies entries 4-7 and 10-12, puts "/" after a non-empty folder that ends in
    // neither "/" nor "\", and builds IPV (a host name resolved first).
    void fillFromSettings(const ConnectionSettings::Values &values);
    // The connection text of the current values (see SqlDialect::connectionText). A statement
    // runs only when the database name, user and password can all be sent as typed
    // (SqlDialect::canSend); otherwise it fails without connecting.
    QString connectionText() const;
    const SqlDialect &dialect() const { return *m_dialect; }
    void setDialect(const SqlDialect &d) { m_dialect = &d; }
    // A connection not opened within this many seconds fails like an unreachable server, so a
    // server that takes the connection and never answers cannot hold the window for good. The
    // default is the 15 s the studio's Windows installations waited for a connection. For SQL
    // Server the FreeTDS protocol version 7.4 is asked for (environment TDSVER, unless set): left
    // to its automatic choice, FreeTDS follows a login that timed out with the older Sybase logins,
    // which wait for an answer for good. Every SQL Server either takes 7.4 or answers with its own
    // 7.x version, which is also what the automatic choice tries first.
    static constexpr int kLoginTimeoutSeconds = 15;
    void setLoginTimeout(int seconds) { m_loginTimeoutSeconds = seconds; }
    // Each statement after the login may wait this many seconds for the server (a lock held by
    // another computer, a server that stopped answering); then it fails like a refused statement
    // (SelectSQL null, ExecuteSQL swallowed). The default is the 30 s command bound the studio's
    // Windows installations had. SQL Server: FreeTDS's own request bound ("Timeout" of the
    // connection text): the client gives up and cancels, and waits as long again for the cancel
    // to be acknowledged, so a server that went silent costs twice the bound. PostgreSQL: the
    // server's statement_timeout of that connection.
    static constexpr int kStatementTimeoutSeconds = 30;
    void setStatementTimeout(int seconds) { m_statementTimeoutSeconds = seconds; }
    // Our own bound on every statement, connection included, which holds when the server itself
    // is frozen (a stopped or hung server enforces no statement_timeout, and a driver may wait on
    // a silent socket for good): the login bound plus the statement bound (the default statement
    // bound when none is set) plus this grace. The statement runs on a thread of its own; when
    // the bound passes, the caller stops waiting and the connection is abandoned to that thread,
    // which closes it (rolling back what it began) whenever the server answers again. The
    // statement then fails: NoConnection while still connecting, TimedOut after.
    static constexpr int kWatchdogGraceSeconds = 5;
    int watchdogSeconds() const;
    // A bound of its own instead (tests shorten it); 0 goes back to the sum above.
    void setWatchdogSeconds(int seconds) { m_watchdogSeconds = seconds; }
    // What OpenConnection gives QODBC, taken on the caller's thread so that the statement's own
    // thread reads nothing of this object.
    struct ConnectionPlan
    {
        QString databaseName;
        QString password;
        QString options;
    };
    ConnectionPlan connectionPlan() const;
    static QSqlDatabase openPlanned(const ConnectionPlan &plan, const QString &connectionName);
    // Runs sql on q with params bound in order (a null text bound as ""), and with wantRows takes
    // the column names and every row of its result. True when it ran (and, with wantRows, was a
    // query that gave a result).
    static bool runOn(QSqlQuery &q, const QString &sql, const QVariantList &params, bool wantRows,
                      QStringList &names, QVector<QVector<QVariant>> &rows);
    // Whether a connection on which a statement just failed still answers ("select 1"): false
    // when the connection was lost. Outside a transaction (after a rollback, for a transaction).
    static bool connectionAnswers(QSqlDatabase &db);
    // Observes every statement sent, with its bound values (tests check the texts).
    using StatementObserver = std::function<void(const QString &sql, const QVariantList &params)>;
    void setStatementObserver(StatementObserver observer) { m_observer = std::move(observer); }

private:
    friend class LibraryTransaction; // reports its steps through lastFailure(), observed like every statement
    void StartWinsock();
    void StopWinsock();
    QVariant HostNameToIP(const QString &host);
    bool InitSockets();
    void CleanupSockets();
    static std::int32_t LoByteOf(std::int16_t v);
    static std::int32_t HiByteOf(std::int16_t v);
    static QString GetSpecialFolderPath(std::int32_t folderId);
    static std::int32_t KeyToSeed(const QString &key);

    // A new ODBC connection under connectionName, opened with the current values within the
    // login bound (unopened when that failed). QODBC reads a database name holding ".dsn" (any
    // letter case) as a file DSN; when a value holds it, QODBC is given only the server part as
    // the database name and the login part, password first, in its password slot, which it
    // appends as ";PWD=<slot>": the driver receives the same attributes.
    QSqlDatabase OpenConnection(const QString &connectionName) const;
    // Runs one statement on a connection of its own, on a thread of its own under the watchdog;
    // rows read when wanted. False on failure.
    bool run(const QString &sql, const QVariantList &params, bool wantRows, QStringList *names,
             QVector<QVector<QVariant>> *rows, bool inTransaction = false);
    QVariant lookup(const QString &sql, const QVariantList &params, const QString &column);
    std::unique_ptr<Recordset> selectUser(const QString &usS);

    const SqlDialect *m_dialect;
    StatementObserver m_observer;
    int m_loginTimeoutSeconds = kLoginTimeoutSeconds;
    int m_statementTimeoutSeconds = kStatementTimeoutSeconds;
    int m_watchdogSeconds = 0;
    Failure m_lastFailure = Failure::None;
    QString m_lastError;
    bool m_lastConflict = false;
    bool m_lastOutcomeUnknown = false;
    // The statement whose commit was still waiting when the watchdog gave it up.
    std::shared_ptr<struct StatementJob> m_waitingCommit;
};

// The per-machine identifier of 本机编号: 12 upper-case hex digits, stable on one computer.
QString machineIdentifier();
