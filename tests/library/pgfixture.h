#pragma once
// A throwaway PostgreSQL server for tests: initdb into a temporary folder, a server on 127.0.0.1
// at a free port with password login, one database. Tests reach it through ODBC ("PostgreSQL
// Unicode") like production reaches SQL Server. As root the server runs as the user "postgres"
// (initdb refuses root). stop() and start() may be repeated; the destructor stops the server.
#include <QString>
#include <QTemporaryDir>
#include <QList>

#include <optional>
#include <sys/types.h>

class PgFixture
{
public:
    PgFixture();
    ~PgFixture();
    PgFixture(const PgFixture &) = delete;
    PgFixture &operator=(const PgFixture &) = delete;

    // Creates the cluster (first call only) and starts the server; false with error set on failure.
    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_running; }

    // Creates another database; false on failure.
    bool createDatabase(const QString &name, QString *error = nullptr);
    // Drops and creates the main database again (an empty library).
    bool resetDatabase(QString *error = nullptr);

    // Stops every process of the server with SIGSTOP (a frozen server: connections are still
    // taken by the kernel, nothing answers) and lets them go on again. stop() and the destructor
    // thaw a frozen server first, so nothing waits on it for good.
    bool freeze();
    void thaw();
    bool isFrozen() const { return !m_frozen.isEmpty(); }
    // Runs one statement with psql on a connection of its own and gives its output (unaligned,
    // tuples only); nothing on failure.
    std::optional<QString> psql(const QString &sql);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString database() const { return QStringLiteral("piclib"); }
    QString user() const { return QStringLiteral("tav"); }
    QString password() const { return QStringLiteral("pw;Tav9"); }

private:
    bool runTool(const QString &tool, const QStringList &args, QString *error, bool asServerUser);
    QString m_binDir;
    QTemporaryDir m_dir;
    int m_port = 0;
    bool m_initialised = false;
    bool m_running = false;
    QList<pid_t> m_frozen;
};
