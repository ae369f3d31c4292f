/*
 * Runs each SJK statement on a fresh ODBC connection in a thread of its own and waits for it
 * against a watchdog deadline. fillFromSettings sets the login fields and IPV; connectionPlan
 * turns the dialect's connection text into the name, password and login timeout that openPlanned
 * applies. run resets the last-failure state, starts runStatement with a StatementJob, and waits
 * on its condition variable. runStatement opens, executes, commits when asked, probes a connection
 * after a failure, then publishes results under the job's lock. run sorts the outcome into Failure
 * values; SelectSQL, ExecuteSQL, executeChecked and executeInTransaction are entry points over it.
 */
#include "library/sjk.h"

#include "library/backgroundthreads.h"

#include "platform/textrules.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

#include "platform/machineinfo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A null text would be bound as SQL NULL; the system compares and stores texts, so it binds "".
QVariant bindable(const QVariant &v)
{
    // Only a null QString is replaced; an empty non-null text and non-text nulls pass through
    // unchanged.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QVariant(QStringLiteral(""));
    return v;
}

void askTdsVersion()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Done once per process before the first connection, and only when TDSVER is unset, so a
        // value already in the environment is kept.
        if (qEnvironmentVariableIsEmpty("TDSVER"))
            qputenv("TDSVER", "7.4");
    });
}

} // namespace

bool SJK::runOn(QSqlQuery &q, const QString &sql, const QVariantList &params, bool wantRows, QStringList &names,
                QVector<QVector<QVariant>> &rows)
{
    bool executed = false;
    // Without params the text is run as is. With params, a failed prepare leaves executed false.
    if (params.isEmpty()) {
        executed = q.exec(sql);
    } else if (q.prepare(sql)) {
        for (const QVariant &p : params)
            q.addBindValue(bindable(p));
        executed = q.exec();
    }
    if (!executed || !wantRows)
        return executed;
    // When rows are wanted, a statement that ran but returned no result set counts as failure.
    if (!q.isSelect())
        return false;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    while (q.next()) {
        QVector<QVariant> row;
        row.reserve(record.count());
        for (int i = 0; i < record.count(); ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return true;
}

SJK::SJK() : m_dialect(&SqlDialect::fromSettings())
{
    // 本机编号 is kept when already set.
    本机IPV = 用电脑名获得IP地址(QString());
    if (本机编号.isEmpty())
        本机编号 = machineIdentifier();
}

QString machineIdentifier()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = platform::computerName().toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("Tavrinshel picture numbers:") + id, QCryptographicHash::Md5);
    // A fixed prefix plus the machine id (or the computer name when that id is empty) is hashed
    // with MD5, and the first 12 upper-case hex digits, 48 bits, are kept.
    return QString::fromLatin1(digest.toHex().toUpper().left(12));
}

QString SJK::connectionText() const
{
    return m_dialect->connectionText(IPV, 数据库名称, 数据库用户名, 数据库密码, m_statementTimeoutSeconds);
}

void SJK::fillFromSettings(const ConnectionSettings::Values &values)
{
    IP或域名 = values[4];
    数据库端口号 = values[5];
    数据库用户名 = values[6];
    数据库密码 = values[7];
    数据库名称 = values[10];
    本地小图地址v = values[11];
    本地大图地址v = values[12];
    // '/' is added unless the folder already ends in '/' or '\'. An empty folder stays empty, and
    // "D:\pics" becomes "D:\pics/".
    for (QString *folder : {&本地小图地址v, &本地大图地址v}) {
        if (!folder->isEmpty() && !folder->endsWith(QLatin1Char('/')) && !folder->endsWith(QLatin1Char('\\')))
            *folder += QLatin1Char('/');
    }
    const QString port = platform::trimBlanks(数据库端口号);
    // IPV is the trimmed host, or the address it resolves to, then a comma, then the trimmed port.
    if (!是否IP地址(IP或域名))
        IPV = 域名转IP地址(platform::trimBlanks(IP或域名)) + QLatin1Char(',') + port;
    else
        IPV = platform::trimBlanks(IP或域名) + QLatin1Char(',') + port;
}

SJK::ConnectionPlan SJK::connectionPlan() const
{
    ConnectionPlan plan;
    const QString text = connectionText();
    // A text naming a .dsn file is split: the server attributes become the database name, and the
    // password is set apart from it.
    if (text.contains(QStringLiteral(".dsn"), Qt::CaseInsensitive)) {
        QString server = m_dialect->serverAttributes(IPV, m_statementTimeoutSeconds);
        server.chop(1); // QODBC puts the ";" before PWD
        const QString login = m_dialect->loginAttributes(数据库名称, 数据库用户名, 数据库密码, true);
        plan.databaseName = server;
        // Takes everything after the first four characters, the length of "pwd=".
        plan.password = login.mid(int(qstrlen("pwd=")));
    } else {
        plan.databaseName = text;
    }
    plan.options = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(m_loginTimeoutSeconds);
    return plan;
}

QSqlDatabase SJK::openPlanned(const ConnectionPlan &plan, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    db.setDatabaseName(plan.databaseName);
    // Only the .dsn branch fills password; otherwise it stays null and the login travels inside
    // the connection text.
    if (!plan.password.isNull())
        db.setPassword(plan.password);
    db.setConnectOptions(plan.options);
    db.open(); // a failed open hands back the unopened connection
    return db;
}

QSqlDatabase SJK::OpenConnection(const QString &connectionName) const
{
    return openPlanned(connectionPlan(), connectionName);
}

// An explicit m_watchdogSeconds wins. Otherwise it is login plus statement plus grace: login 10
// and statement 30 give 40 plus kWatchdogGraceSeconds. A negative login timeout counts as 0.
int SJK::watchdogSeconds() const
{
    if (m_watchdogSeconds > 0)
        return m_watchdogSeconds;
    const int statement = m_statementTimeoutSeconds > 0 ? m_statementTimeoutSeconds : kStatementTimeoutSeconds;
    return std::max(m_loginTimeoutSeconds, 0) + statement + kWatchdogGraceSeconds;
}

// One statement handed to a thread of its own. The caller waits for Done within the watchdog
// bound; a caller that stops waiting sets abandoned, after which the thread begins nothing new
// (no statement, no commit) and only closes its connection.
struct StatementJob
{
    enum class Stage { Connecting, Executing, Committing, Done };

    // Inputs are copied from SJK before the thread starts, so the thread never reads the SJK
    // object.
    SJK::ConnectionPlan plan;
    QString connectionName;
    QString sql;
    QVariantList params;
    bool wantRows = false;
    bool inTransaction = false;
    int statementTimeoutSeconds = 0;

    // Guards stage, abandoned and the results. changed is notified once, when stage becomes Done.
    std::mutex lock;
    std::condition_variable changed;
    Stage stage = Stage::Connecting;
    bool abandoned = false;

    // Results, complete once stage is Done.
    bool opened = false;
    bool ok = false;
    bool timedOut = false;
    bool commitFailed = false;
    bool lost = false;
    QString error;
    QString nativeCode;
    QStringList names;
    QVector<QVector<QVariant>> rows;

    // Moves on to the next stage unless the caller gave up.
    bool enter(Stage next)
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (abandoned)
            return false;
        stage = next;
        return true;
    }
};

namespace {

void runStatement(const std::shared_ptr<StatementJob> &job)
{
    using Stage = StatementJob::Stage;
    // Results gather in locals and reach job only at the end, under the lock, so the waiter never
    // sees them half written.
    bool opened = false, ok = false, timedOut = false, commitFailed = false, lost = false;
    QString error, nativeCode;
    QStringList names;
    QVector<QVector<QVariant>> rows;
    {
        // The scope closes before removeDatabase, because Qt needs every QSqlDatabase copy of a
        // connection gone before it is removed.
        QSqlDatabase db = SJK::openPlanned(job->plan, job->connectionName);
        opened = db.isOpen();
        if (opened && job->enter(Stage::Executing)) {
            QElapsedTimer statement;
            statement.start();
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // Without inTransaction, began is true and no transaction is opened.
            const bool began = !job->inTransaction || db.transaction();
            ok = began && SJK::runOn(q, job->sql, job->params, job->wantRows, names, rows);
            QString text = q.lastError().text();
            error = q.lastError().databaseText();
            nativeCode = q.lastError().nativeErrorCode();
            q.finish();
            if (job->inTransaction && began) {
                // A commit starts only while the caller still waits; otherwise the statement's
                // work is rolled back.
                if (ok && job->enter(Stage::Committing)) {
                    ok = db.commit();
                    commitFailed = !ok;
                    text = db.lastError().text();
                    error = db.lastError().databaseText();
                    nativeCode = db.lastError().nativeErrorCode();
                } else {
                    ok = false;
                    db.rollback();
                }
            }
            if (!ok) {
                // The bound is the server's (statement_timeout) or the driver's (FreeTDS Timeout=):
                // a statement that failed only after waiting that long was not answered in time.
                timedOut = job->statementTimeoutSeconds > 0
                    && (statement.elapsed() >= qint64(job->statementTimeoutSeconds) * 1000 - 250
                        || text.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive)
                        || text.contains(QLatin1String("timeout expired"), Qt::CaseInsensitive));
                // enter(Executing) here only checks that the caller still waits. The probe runs
                // only when the failure was neither a timeout nor a failed commit.
                if (!timedOut && !commitFailed && job->enter(Stage::Executing))
                    lost = !SJK::connectionAnswers(db);
            }
        }
        db.close();
    }
    // The connection registry is freed as the process ends: a statement that comes back after the
    // process stopped waiting for it leaves its name there.
    BackgroundThreads::unlessEnding([&] { QSqlDatabase::removeDatabase(job->connectionName); });
    const std::lock_guard<std::mutex> hold(job->lock);
    job->opened = opened;
    job->ok = ok;
    job->timedOut = timedOut;
    job->commitFailed = commitFailed;
    job->lost = lost;
    job->error = std::move(error);
    job->nativeCode = std::move(nativeCode);
    job->names = std::move(names);
    job->rows = std::move(rows);
    job->stage = Stage::Done;
    job->changed.notify_all();
}

} // namespace

bool SJK::run(const QString &sql, const QVariantList &params, bool wantRows, QStringList *names,
              QVector<QVector<QVariant>> *rows, bool inTransaction)
{
    // The observer sees every statement, including ones stopped by the login checks below.
    if (m_observer)
        m_observer(sql, params);
    if (m_dialect->kind() == SqlDialect::Kind::SqlServer)
        askTdsVersion();
    using Field = SqlDialect::LoginField;
    // NoConnection is the default, so every early return (an unsendable login field, an unstarted
    // thread, an unopened connection) reports it.
    m_lastFailure = Failure::NoConnection;
    m_lastError.clear();
    m_lastConflict = false;
    m_lastOutcomeUnknown = false;
    // Only a transactional run forgets an earlier unfinished commit; a plain statement leaves
    // commitStillWaiting as it was.
    if (inTransaction)
        m_waitingCommit.reset();
    if (!m_dialect->canSend(Field::Database, 数据库名称) || !m_dialect->canSend(Field::User, 数据库用户名)
        || !m_dialect->canSend(Field::Password, 数据库密码))
        return false;
    // Static, so connection names stay unique across all SJK objects in the process.
    static std::atomic<quint64> serial{0};
    auto job = std::make_shared<StatementJob>();
    job->plan = connectionPlan();
    job->connectionName = QStringLiteral("SJK-%1").arg(++serial);
    job->sql = sql;
    job->params = params;
    job->wantRows = wantRows;
    job->inTransaction = inTransaction;
    job->statementTimeoutSeconds = m_statementTimeoutSeconds;
    if (!BackgroundThreads::start("a database statement", [job] { runStatement(job); }))
        return false;
    using Stage = StatementJob::Stage;
    std::unique_lock<std::mutex> hold(job->lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(watchdogSeconds());
    if (!job->changed.wait_until(hold, deadline, [&] { return job->stage == Stage::Done; })) {
        job->abandoned = true;
        // The stage when time ran out picks the failure: Connecting gives NoConnection; Executing
        // or Committing gives TimedOut. Committing also marks the outcome unknown and keeps the
        // job for commitStillWaiting.
        m_lastFailure = job->stage == Stage::Connecting ? Failure::NoConnection : Failure::TimedOut;
        if (job->stage == Stage::Committing) {
            m_lastOutcomeUnknown = true;
            m_waitingCommit = job;
        }
        return false;
    }
    if (!job->opened)
        return false;
    if (job->ok) {
        m_lastFailure = Failure::None;
        if (names)
            *names = job->names;
        if (rows)
            *rows = job->rows;
        return true;
    }
    // A timeout takes precedence, then a lost connection, else Refused. A timeout keeps no error
    // text.
    m_lastFailure = job->timedOut ? Failure::TimedOut : job->lost ? Failure::ConnectionLost : Failure::Refused;
    if (!job->timedOut)
        m_lastError = job->error;
    // Conflicts are only looked for among refusals, from the native code and the server's text.
    m_lastConflict = m_lastFailure == Failure::Refused && m_dialect->isConflict(job->nativeCode, job->error);
    // A commit that got no answer may have been carried out all the same.
    m_lastOutcomeUnknown = job->commitFailed;
    return false;
}

bool SJK::connectionAnswers(QSqlDatabase &db)
{
    QSqlQuery probe(db);
    // Any successful "select 1" counts as a live connection.
    return probe.exec(QStringLiteral("select 1"));
}

std::unique_ptr<Recordset> SJK::SelectSQL(const QString &SQL, const QVariantList &params)
{
    QStringList names;
    QVector<QVector<QVariant>> rows;
    // Only SelectSQL trims the text. nullptr on any failure, with the reason left in
    // m_lastFailure.
    if (!run(platform::trimBlanks(SQL), params, true, &names, &rows))
        return nullptr;
    return std::make_unique<Recordset>(names, rows);
}

void SJK::ExecuteSQL(const QString &SQL, const QVariantList &params)
{
    // The result is dropped, but m_lastFailure and m_lastError still record it.
    run(SQL, params, false, nullptr, nullptr);
}

bool SJK::executeChecked(const QString &SQL, const QVariantList &params)
{
    return run(SQL, params, false, nullptr, nullptr);
}

SJK::WriteOutcome SJK::executeInTransaction(const QString &SQL, const QVariantList &params)
{
    if (run(SQL, params, false, nullptr, nullptr, true))
        return WriteOutcome::Written;
    // Unknown covers both a commit abandoned mid-way and a commit that failed.
    return m_lastOutcomeUnknown ? WriteOutcome::Unknown : WriteOutcome::NotWritten;
}

bool SJK::commitStillWaiting() const
{
    // True while an abandoned commit's thread has not reached Done; cleared by the next
    // transactional run.
    if (!m_waitingCommit)
        return false;
    const std::lock_guard<std::mutex> hold(m_waitingCommit->lock);
    return m_waitingCommit->stage != StatementJob::Stage::Done;
}
