#pragma once
// A SQL Server stand-in that speaks just enough TDS to see what a login sends: it listens on
// 127.0.0.1 at a free port, answers the pre-login (no encryption), reads the LOGIN7 packet and
// records its user, password (the XOR-0xA5 and nibble swap undone), database, application and
// host names exactly as they arrived, UTF-16 code units and all. Then, by mode:
//   - RecordAndClose: closes the connection (the client sees a failed login);
//   - AcceptThenSilent: answers with a login acknowledgement and then never answers again
//     (a server that hangs on a lock, or went away after the login);
//   - Silent: accepts and never answers anything;
//   - Answering: answers every request after the login: a request that calls sp_getapplock with
//     one row of one int (setLockAnswer), a request holding a text given to answerRows with its
//     rows, a request holding a text given to refuseRequests with that error, the request that
//     follows a commit on a connection with refuseAfterCommit's error, every other one with
//     "done". The requests' texts are recorded (requests()).
//
// The transaction requests FreeTDS sends for QODBC (TDS 7.2 and later): QSqlDatabase::transaction
// (autocommit off) sends TM_BEGIN_XACT; QSqlDatabase::commit sends TM_COMMIT_XACT (asking for a
// new transaction at once) and then, turning autocommit back on, TM_ROLLBACK_XACT of that new,
// empty transaction; QSqlDatabase::rollback sends TM_ROLLBACK_XACT twice the same way. They are
// recorded as "TM_BEGIN_XACT", "TM_COMMIT_XACT" and "TM_ROLLBACK_XACT".
// It serves one connection after another on a thread of its own until stopped.
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>
#include <vector>

class TdsLoginFixture
{
public:
    enum class Mode { RecordAndClose, AcceptThenSilent, Silent, Answering };

    struct Login
    {
        QString user;
        QString password;
        QString database;
        QString appName;
        QString hostName;
        quint32 tdsVersion = 0;
    };

    explicit TdsLoginFixture(Mode mode = Mode::RecordAndClose);
    ~TdsLoginFixture();
    TdsLoginFixture(const TdsLoginFixture &) = delete;
    TdsLoginFixture &operator=(const TdsLoginFixture &) = delete;

    // Starts listening; false when no port could be had.
    bool start();
    void stop();
    quint16 port() const { return m_port; }

    // The logins read since the last clear(), in order; connections accepted so far.
    QList<Login> logins() const;
    int connections() const { return m_connections.load(); }
    // Answering: the int a lock request gets; the texts of the requests so far (each request after
    // its headers read as UTF-16 at both alignments and as single bytes, printable ASCII kept, so
    // an RPC's procedure, statement and values all show in one text).
    void setLockAnswer(qint32 answer) { m_lockAnswer = answer; }
    QStringList requests() const;
    void clear();
    // Answering: a request whose text holds `holding` gets one result of one INT column with
    // these rows (none: an empty result), as SQL Server answers a select or an insert's output.
    void answerRows(const QString &holding, const QList<qint32> &values);
    // Answering: a request whose text holds `holding` gets one row of one INT: first, then first
    // + 1 for the next such request, and so on (an identity handing out numbers).
    void answerCounting(const QString &holding, qint32 first);
    // Answering: the next `times` requests whose text holds `holding` get the error `number`
    // (severity 13) with that message, as SQL Server refuses a statement (1205: chosen as a
    // deadlock victim, the transaction rolled back).
    void refuseRequests(const QString &holding, qint32 number, const QString &message, int times);
    // Answering: on every connection, the request that follows a commit answered "done" gets the
    // error `number` with that message (a server that committed and then failed the request
    // turning autocommit back on).
    void refuseAfterCommit(qint32 number, const QString &message);
    // Answering: on every connection, the request that follows a commit answered "done" gets no
    // answer at all (a server stalling right after the commit) until the client cancels it; the
    // cancel is acknowledged, or (acknowledged false) not either: the connection stays silent.
    void stallAfterCommit(bool acknowledged)
    {
        m_stallAfterCommit = true;
        m_acknowledgeCancel = acknowledged;
    }

private:
    void serve();
    void handle(int socket);

    Mode m_mode;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<qint32> m_lockAnswer{0};
    std::atomic<bool> m_stallAfterCommit{false};
    std::atomic<bool> m_acknowledgeCancel{true};
    QStringList m_requests;
    struct Rows
    {
        QString holding;
        QList<qint32> values;
        qint32 counting = 0; // added to the values, then raised by one (answerCounting)
        bool counts = false;
    };
    QList<Rows> m_rows;
    struct Refusal
    {
        QString holding; // empty: the request after a commit
        qint32 number = 0;
        QString message;
        int times = 0;
    };
    QList<Refusal> m_refusals;
    std::thread m_thread;
    std::vector<std::thread> m_handlers; // Answering: one a connection
    mutable QMutex m_mutex;
    QList<Login> m_logins;
};
