/*
 * Runs one database transaction on a background thread with its own named connection, while the
 * caller drives it one order at a time. LibraryTransaction::begin starts runTransaction and waits
 * up to the watchdog for the open. execute, select and lockPicture post orders into the shared
 * TransactionJob and wait for the matching answer, and commit sends the final order. The first
 * failure, a watchdog expiry or a refused lock ends the transaction, and later orders are refused
 * without being sent. The destructor only marks the job abandoned; the thread then rolls back
 * unless it committed, closes, and drops the connection name.
 */
#include "library/sjktransaction.h"

#include "library/backgroundthreads.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What the caller and the transaction's thread share. The caller hands one order at a time
// (sent) and waits until the thread has answered it (answered) or the watchdog passes.
struct TransactionJob
{
    // Statement runs SQL and Commit ends the transaction. order() receives the value as an int and
    // casts it back.
    enum class Order { Statement, Commit };

    SJK::ConnectionPlan plan;
    QString connectionName;
    // Copied from SJK at begin. Zero turns off the timeout guess in runTransaction.
    int statementTimeoutSeconds = 0;

    std::mutex lock;
    std::condition_variable changed;
    // openDone is set once, by the thread, after the open attempt. opened says whether both the
    // connection and the transaction started.
    bool openDone = false;
    bool opened = false;
    // abandoned is set by the caller's side and finished by the thread as its last act. Either one
    // wakes the other side's wait.
    bool abandoned = false;
    bool finished = false;

    Order order = Order::Statement;
    QString sql;
    QVariantList params;
    bool wantRows = false;
    // The caller bumps sent with each order and waits for answered to equal its number. The thread
    // sets answered after writing the answer fields.
    quint64 sent = 0;
    quint64 answered = 0;

    // The answer to the last order.
    bool ok = false;
    bool timedOut = false;
    bool lost = false; // the statement failed and the connection no longer answers
    QString error;
    QString nativeCode;
    QStringList names;
    QVector<QVector<QVariant>> rows;
    // Waiting while a commit is out, then Committed, Failed or NoAnswer as set by the thread.
    LibraryTransaction::CommitState commit = LibraryTransaction::CommitState::NotSent;
    // Goes with the job: once the caller's object and the thread both let it go.
    std::shared_ptr<void> heldUntilEnded;
};

namespace {

// The inner block ends db's lifetime before removeDatabase below, which is meant to run with no
// QSqlDatabase still holding the connection.
void runTransaction(const std::shared_ptr<TransactionJob> &job)
{
    using Order = TransactionJob::Order;
    using CommitState = LibraryTransaction::CommitState;
    {
        QSqlDatabase db = SJK::openPlanned(job->plan, job->connectionName);
        // If the connection opens but the transaction does not start, opened is false. No order is
        // then taken and no rollback is sent, only the close.
        const bool opened = db.isOpen() && db.transaction();
        {
            const std::lock_guard<std::mutex> hold(job->lock);
            job->opened = opened;
            job->openDone = true;
            job->changed.notify_all();
        }
        bool committed = false;
        bool rolledBack = false;
        quint64 handled = 0;
        while (opened) {
            Order order;
            QString sql;
            QVariantList params;
            bool wantRows = false;
            {
                std::unique_lock<std::mutex> hold(job->lock);
                // Wakes on a new order or on abandonment. An order posted before abandonment still
                // runs, because sent then exceeds handled.
                job->changed.wait(hold, [&] { return job->abandoned || job->sent > handled; });
                if (job->sent == handled)
                    break; // abandoned between two orders
                // The order is copied out under the lock and run without it, so a slow statement
                // blocks neither the caller's wait nor the destructor.
                handled = job->sent;
                order = job->order;
                sql = job->sql;
                params = job->params;
                wantRows = job->wantRows;
            }
            bool ok = false, timedOut = false, lost = false;
            QString error, nativeCode;
            QStringList names;
            QVector<QVector<QVariant>> rows;
            CommitState commit = CommitState::NotSent;
            if (order == Order::Commit) {
                ok = db.commit();
                committed = ok;
                if (ok) {
                    commit = CommitState::Committed;
                } else {
                    // Sent either way (the transaction is open on an open connection, so QODBC
                    // hands the commit to the driver): a failure may come from the commit or from
                    // the request after it, so it proves nothing about the row. A connection that
                    // still answers has ended the commit request; a broken one gives no answer.
                    error = db.lastError().databaseText();
                    nativeCode = db.lastError().nativeErrorCode();
                    if (error.isEmpty())
                        error = db.lastError().driverText();
                    QSqlQuery probe(db);
                    commit = probe.exec(QStringLiteral("select 1")) ? CommitState::Failed : CommitState::NoAnswer;
                }
            } else {
                QElapsedTimer statement;
                statement.start();
                QSqlQuery q(db);
                q.setForwardOnly(true);
                ok = SJK::runOn(q, sql, params, wantRows, names, rows);
                error = q.lastError().databaseText();
                nativeCode = q.lastError().nativeErrorCode();
                q.finish();
                // With a 30-second timeout, a failure after 29750 ms or more counts as timed out,
                // as does an error that mentions either timeout phrase. With no timeout set, no
                // failure counts as timed out.
                if (!ok)
                    timedOut = job->statementTimeoutSeconds > 0
                        && (statement.elapsed() >= qint64(job->statementTimeoutSeconds) * 1000 - 250
                            || error.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive)
                            || error.contains(QLatin1String("timeout expired"), Qt::CaseInsensitive));
                // A timed-out statement skips this rollback and the probe; the rollback after the
                // loop still ends the transaction.
                if (!ok && !timedOut) {
                    // Refused, or the connection broke under it ("internal SAVEPOINT failed",
                    // "connection dead"): a live connection takes the rollback and answers.
                    db.rollback();
                    rolledBack = true;
                    lost = !SJK::connectionAnswers(db);
                }
            }
            {
                const std::lock_guard<std::mutex> hold(job->lock);
                job->ok = ok;
                job->timedOut = timedOut;
                job->lost = lost;
                job->error = error;
                job->nativeCode = nativeCode;
                job->names = std::move(names);
                job->rows = std::move(rows);
                if (order == Order::Commit)
                    job->commit = commit;
                // answered is written last inside the lock, together with the answer fields, so
                // the caller never sees its number before the answer is in place.
                job->answered = handled;
                job->changed.notify_all();
            }
            if (!ok || order == Order::Commit)
                break; // a failed statement ends the transaction
        }
        // Covers abandonment, a timed-out statement and a failed commit, since each of these
        // leaves the transaction open.
        if (opened && !committed && !rolledBack)
            db.rollback();
        db.close();
    }
    // The connection registry is freed as the process ends: a transaction that comes back after
    // the process stopped waiting for it leaves its name there.
    BackgroundThreads::unlessEnding([&] { QSqlDatabase::removeDatabase(job->connectionName); });
    // finished is set after the connection is gone. The waits in order() end on it when the thread
    // stops without answering.
    const std::lock_guard<std::mutex> hold(job->lock);
    job->finished = true;
    job->changed.notify_all();
}

} // namespace

LibraryTransaction::LibraryTransaction(SJK &sjk, std::shared_ptr<TransactionJob> job)
    : m_sjk(sjk), m_job(std::move(job))
{
}

// Does not wait for the thread. It marks the job abandoned, and the thread leaves its loop at its
// next wait and rolls back unless it committed. The shared job outlives this object for as long as
// the thread holds it.
LibraryTransaction::~LibraryTransaction()
{
    const std::lock_guard<std::mutex> hold(m_job->lock);
    m_job->abandoned = true;
    m_job->changed.notify_all();
}

// Returns null on any failure, with lastFailure() at NoConnection. That value is set first so
// every early return carries it, and success clears it to None.
std::unique_ptr<LibraryTransaction> LibraryTransaction::begin(SJK &sjk)
{
    using Field = SqlDialect::LoginField;
    sjk.m_lastFailure = SJK::Failure::NoConnection;
    const SqlDialect &dialect = sjk.dialect();
    // Each login value must pass the dialect's canSend before any thread starts.
    if (!dialect.canSend(Field::Database, sjk.数据库名称) || !dialect.canSend(Field::User, sjk.数据库用户名)
        || !dialect.canSend(Field::Password, sjk.数据库密码))
        return nullptr;
    if (dialect.kind() == SqlDialect::Kind::SqlServer && qEnvironmentVariableIsEmpty("TDSVER"))
        qputenv("TDSVER", "7.4"); // as SJK asks for every statement
    // The counter gives each transaction in the process a distinct connection name:
    // SJK-transaction-1, SJK-transaction-2, and so on.
    static std::atomic<quint64> serial{0};
    auto job = std::make_shared<TransactionJob>();
    job->plan = sjk.connectionPlan();
    job->connectionName = QStringLiteral("SJK-transaction-%1").arg(++serial);
    job->statementTimeoutSeconds = sjk.m_statementTimeoutSeconds;
    if (!BackgroundThreads::start("a picture transaction", [job] { runTransaction(job); }))
        return nullptr;
    std::unique_lock<std::mutex> hold(job->lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sjk.watchdogSeconds());
    // If the open takes longer than the watchdog, the job is abandoned. The thread, once open,
    // finds no order, rolls back and closes.
    if (!job->changed.wait_until(hold, deadline, [&] { return job->openDone; })) {
        job->abandoned = true;
        job->changed.notify_all();
        return nullptr;
    }
    if (!job->opened)
        return nullptr;
    sjk.m_lastFailure = SJK::Failure::None;
    hold.unlock();
    return std::unique_ptr<LibraryTransaction>(new LibraryTransaction(sjk, std::move(job)));
}

// Posts one order and waits up to the watchdog for its answer. Once m_over is set, every later
// order is refused without being sent. On a timeout SJK's last error text is left as it was; on
// other failures it takes the server's text.
bool LibraryTransaction::order(int kind, const QString &sql, const QVariantList &params, bool wantRows,
                               QStringList *names, QVector<QVector<QVariant>> *rows)
{
    m_sjk.m_lastConflict = false;
    if (m_over) {
        m_sjk.m_lastFailure = SJK::Failure::Refused;
        return false;
    }
    // The observer sees every order sent, the commit included, before it is handed to the thread.
    if (m_sjk.m_observer)
        m_sjk.m_observer(sql, params);
    std::unique_lock<std::mutex> hold(m_job->lock);
    m_job->order = TransactionJob::Order(kind);
    m_job->sql = sql;
    m_job->params = params;
    m_job->wantRows = wantRows;
    // Marked Waiting before sending, so commitState() shows that a commit went out even when no
    // answer comes back.
    if (TransactionJob::Order(kind) == TransactionJob::Order::Commit)
        m_job->commit = CommitState::Waiting;
    const quint64 mine = ++m_job->sent;
    m_job->changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_sjk.watchdogSeconds());
    // finished also ends the wait, meaning the thread stopped without answering this order, which
    // is reported as NoConnection. A passed deadline is reported as TimedOut.
    const bool answered = m_job->changed.wait_until(hold, deadline, [&] { return m_job->answered == mine || m_job->finished; });
    m_answered = answered && m_job->answered == mine;
    if (!m_answered) {
        m_job->abandoned = true;
        m_job->changed.notify_all();
        m_over = true;
        m_sjk.m_lastFailure = answered ? SJK::Failure::NoConnection : SJK::Failure::TimedOut;
        return false;
    }
    if (!m_job->ok) {
        m_over = true;
        m_sjk.m_lastFailure = m_job->timedOut ? SJK::Failure::TimedOut
            : m_job->lost                     ? SJK::Failure::ConnectionLost
                                              : SJK::Failure::Refused;
        if (!m_job->timedOut)
            m_sjk.m_lastError = m_job->error;
        // The dialect is asked about a conflict only for refusals, using the native code and the
        // server's text.
        m_sjk.m_lastConflict =
            m_sjk.m_lastFailure == SJK::Failure::Refused && m_sjk.dialect().isConflict(m_job->nativeCode, m_job->error);
        return false;
    }
    m_sjk.m_lastFailure = SJK::Failure::None;
    if (names)
        *names = m_job->names;
    if (rows)
        *rows = m_job->rows;
    return true;
}

// The owner is kept in the job, so it lives until both this object and the thread have dropped the
// job.
void LibraryTransaction::holdUntilEnded(std::shared_ptr<void> owner)
{
    const std::lock_guard<std::mutex> hold(m_job->lock);
    m_job->heldUntilEnded = std::move(owner);
}

bool LibraryTransaction::execute(const QString &sql, const QVariantList &params)
{
    return order(int(TransactionJob::Order::Statement), sql, params, false, nullptr, nullptr);
}

std::unique_ptr<Recordset> LibraryTransaction::select(const QString &sql, const QVariantList &params)
{
    QStringList names;
    QVector<QVector<QVariant>> rows;
    if (!order(int(TransactionJob::Order::Statement), sql, params, true, &names, &rows))
        return nullptr;
    return std::make_unique<Recordset>(names, rows);
}

// Locks by MD5, with a server-side wait derived from the statement timeout through
// pictureLockTimeoutMs. A failing select has already set the failure; an answer other than Granted
// sets it here.
bool LibraryTransaction::lockPicture(const QString &md5)
{
    const SqlDialect &dialect = m_sjk.dialect();
    const std::unique_ptr<Recordset> answer =
        select(dialect.pictureLockStatement(SqlDialect::pictureLockTimeoutMs(m_sjk.m_statementTimeoutSeconds)), {md5});
    if (!answer)
        return false;
    switch (SqlDialect::pictureLockAnswer(answer.get())) {
    case SqlDialect::LockAnswer::Granted:
        return true;
    case SqlDialect::LockAnswer::TimedOut:
        m_sjk.m_lastFailure = SJK::Failure::TimedOut;
        break;
    case SqlDialect::LockAnswer::Deadlock:
        m_sjk.m_lastFailure = SJK::Failure::Refused;
        m_sjk.m_lastError.clear(); // an answer, without words of the server's
        m_sjk.m_lastConflict = true;
        break;
    case SqlDialect::LockAnswer::Refused:
        m_sjk.m_lastFailure = SJK::Failure::Refused;
        break;
    }
    // Not granted: the transaction ends here (rolled back when the object goes).
    m_over = true;
    m_answered = true;
    const std::lock_guard<std::mutex> hold(m_job->lock);
    m_job->abandoned = true;
    m_job->changed.notify_all();
    return false;
}

// Written only when the commit is confirmed. Every other state, Failed included, gives Unknown,
// since a failed commit may still have been applied. A transaction that has already ended gives
// NotWritten with Refused.
SJK::WriteOutcome LibraryTransaction::commit()
{
    if (m_over) {
        m_sjk.m_lastFailure = SJK::Failure::Refused;
        return SJK::WriteOutcome::NotWritten;
    }
    if (order(int(TransactionJob::Order::Commit), QStringLiteral("commit"), {}, false, nullptr, nullptr))
        return SJK::WriteOutcome::Written;
    // After a failed order, the thread may still have finished the commit between the watchdog and
    // this read.
    switch (commitState()) {
    case CommitState::Committed: // answered just after the watchdog
        m_sjk.m_lastFailure = SJK::Failure::None;
        return SJK::WriteOutcome::Written;
    case CommitState::NotSent:
    case CommitState::Waiting:
    case CommitState::Failed:
    case CommitState::NoAnswer:
        break;
    }
    return SJK::WriteOutcome::Unknown;
}

// Read under the lock, since the thread may still be writing the state after a watchdog expiry.
LibraryTransaction::CommitState LibraryTransaction::commitState() const
{
    const std::lock_guard<std::mutex> hold(m_job->lock);
    return m_job->commit;
}

QString LibraryTransaction::lastError() const
{
    const std::lock_guard<std::mutex> hold(m_job->lock);
    return m_job->error;
}
