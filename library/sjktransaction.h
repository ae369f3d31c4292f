#pragma once
// A transaction of the picture library that stays open while its caller does other work between
// its statements: the upload takes the lock on a picture's MD5, looks the picture up, places the
// picture's files and only then writes and commits the row, all in one transaction, so that a
// second upload of the same picture waits at the lock and then finds the row.
//
// The transaction runs on a connection and a thread of its own (an ODBC connection belongs to the
// thread that opened it). Opening, each statement and the commit are bounded by SJK's watchdog as
// every statement is, and report through SJK::lastFailure(). A step given up by the watchdog
// abandons the transaction: its thread begins nothing new, rolls back what it began (or lets the
// connection die with it) and ends whenever the server answers again; a later step fails at once.
// A commit given up that way may still be carried out by the server: commitState() follows it.
// Destroying the object without a commit rolls back.
#include "library/sjk.h"

#include <memory>

struct TransactionJob;

class LibraryTransaction
{
public:
    ~LibraryTransaction();
    LibraryTransaction(const LibraryTransaction &) = delete;
    LibraryTransaction &operator=(const LibraryTransaction &) = delete;

    // Opens the connection and begins the transaction; nothing when that failed (lastFailure says
    // why).
    static std::unique_ptr<LibraryTransaction> begin(SJK &sjk);

    // One statement in the transaction (values bound to the "?" in order); false on failure, after
    // which the transaction is over (rolled back). A statement that failed with an answer is
    // followed, after the rollback, by a probe of the connection (SJK::connectionAnswers): when
    // that fails too, the connection was lost (SJK::Failure::ConnectionLost), not refused.
    bool execute(const QString &sql, const QVariantList &params = {});
    std::unique_ptr<Recordset> select(const QString &sql, const QVariantList &params = {});
    // Takes the lock on a picture's MD5 (SqlDialect::pictureLockStatement, bounded a little within
    // the statement bound) and checks the server's answer row. False when it was not granted,
    // after which the transaction is over: lastFailure() TimedOut with answered() when the server
    // answered that it was not granted within its bound (another upload holds it), Refused when
    // the server refused it (a cancel, an answer that is not one; a deadlock victim, with
    // lastConflict()), otherwise as for any statement.
    bool lockPicture(const QString &md5);
    // Commits: Written; NotWritten only when the transaction was over before it (nothing was
    // sent); Unknown when it was sent and did not succeed: no answer within the watchdog, the
    // connection lost with it, or a failure. A commit once sent that fails is never taken for a
    // refusal: through QODBC and FreeTDS the commit is one request (answered "done" when the
    // server committed) and turning autocommit back on is another right after it, which can fail
    // on its own (refused, or timed out by the driver while the server stalls), and QODBC reports
    // either as a failed commit. commitState() follows it from then on; the caller looks the row
    // up.
    SJK::WriteOutcome commit();

    // Where the commit stands now, taken in one look:
    //   Waiting    sent, and the server has not answered yet (it may still commit);
    //   Committed  the server committed it;
    //   Failed     sent, and it failed with an answer while the connection still answers (asked
    //              once more afterwards): the commit request is over, but whether the server
    //              carried it out is not known (a deferred rule's refusal and a failed request
    //              after a done commit look the same); the connection rolls back what is still
    //              open on it. Only the row, looked up under the picture's lock, tells;
    //   NoAnswer   the connection broke without an answer: the commit may have been carried out.
    //   NotSent    no commit was sent.
    enum class CommitState { NotSent, Waiting, Committed, Failed, NoAnswer };
    CommitState commitState() const;
    // The last step got the server's answer (a refusal or its own timeout) rather than being given
    // up by the watchdog.
    bool answered() const { return m_answered; }
    // The server's text for a refused statement or commit ("" when it gave none).
    QString lastError() const;
    // Keeps owner alive until this object is gone and the transaction's thread has ended (a
    // commit given up by the watchdog may still be carried out until then).
    void holdUntilEnded(std::shared_ptr<void> owner);

private:
    LibraryTransaction(SJK &sjk, std::shared_ptr<TransactionJob> job);
    // Hands one order to the thread and waits within the watchdog; false when it failed.
    bool order(int kind, const QString &sql, const QVariantList &params, bool wantRows, QStringList *names,
               QVector<QVector<QVariant>> *rows);

    SJK &m_sjk;
    std::shared_ptr<TransactionJob> m_job;
    bool m_over = false;
    bool m_answered = true;
};
