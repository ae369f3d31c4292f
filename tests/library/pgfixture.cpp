/*
 * Drives the PostgreSQL tools of the newest version under /usr/lib/postgresql to run a private
 * cluster for tests. The first start runs initdb into a temporary folder, picks a port and creates
 * the database; later starts only run pg_ctl on the same folder and port. Every tool goes through
 * runTool, which supplies the password and a C.UTF-8 locale and, as root, runs server tools as
 * postgres. freeze and thaw pause and resume the server's processes with signals, and stop thaws
 * first.
 */
#include "pgfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QVersionNumber>

#include <csignal>
#include <unistd.h>

namespace {

QString findBinDir()
{
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    // Keeps the highest version holding bin/initdb; with 15 and 16 present, 16/bin wins. Empty
    // means no server package.
    for (const QString &v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFile::exists(root.filePath(v + QStringLiteral("/bin/initdb"))) && (best.isEmpty() || n > bestVersion)) {
            best = root.filePath(v + QStringLiteral("/bin"));
            bestVersion = n;
        }
    }
    return best;
}

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

bool asRoot() { return geteuid() == 0; }

} // namespace

PgFixture::PgFixture() : m_binDir(findBinDir()) {}

PgFixture::~PgFixture() { stop(); }

bool PgFixture::runTool(const QString &tool, const QStringList &args, QString *error, bool asServerUser)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PGPASSWORD lets the tools log in without a prompt; the fixed locale keeps their behaviour
    // independent of the caller's environment.
    env.insert(QStringLiteral("PGPASSWORD"), password());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir.path());
    const QString program = m_binDir + QLatin1Char('/') + tool;
    // As root, server tools run as postgres through runuser, matching the chown of the folder;
    // client tools run as the current user.
    if (asServerUser && asRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    // A 60 s timeout, a crash or a nonzero exit all fail, and the error joins stderr and stdout.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = tool + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        return false;
    }
    return true;
}

bool PgFixture::start(QString *error)
{
    if (m_running)
        return true;
    if (m_binDir.isEmpty()) {
        if (error)
            *error = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql (package postgresql)");
        return false;
    }
    if (!m_dir.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    if (!m_initialised) {
        const QString pwFile = m_dir.filePath(QStringLiteral("pw"));
        QFile f(pwFile);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(password().toUtf8() + '\n');
        f.close();
        if (asRoot()) {
            // The whole folder goes to postgres before initdb so the server can write its data,
            // log and socket there.
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:"), m_dir.path()});
        }
        if (!runTool(QStringLiteral("initdb"),
                     {QStringLiteral("-D"), data, QStringLiteral("-U"), user(), QStringLiteral("--pwfile=") + pwFile,
                      QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                      QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")},
                     error, true))
            return false;
        m_port = freePort();
    }
    // -k puts the Unix socket in the temporary folder; fsync=off trades durability for speed in a
    // throwaway cluster.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir.path());
    if (!runTool(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                  QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("start")},
                 error, true))
        return false;
    // Set before creating the database so that, if that fails, stop still shuts the started server
    // down.
    m_running = true;
    if (!m_initialised) {
        m_initialised = true;
        if (!createDatabase(database(), error))
            return false;
    }
    return true;
}

bool PgFixture::freeze()
{
    QFile pidFile(m_dir.filePath(QStringLiteral("data/postmaster.pid")));
    if (!m_running || !m_frozen.isEmpty() || !pidFile.open(QIODevice::ReadOnly))
        return false;
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
    if (postmaster <= 0 || ::kill(postmaster, SIGSTOP) != 0)
        return false;
    m_frozen << postmaster; // first, so that it starts no new process meanwhile
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name in /proc/<pid>/stat may hold spaces, so fields are taken after the last
        // ')'; field 1 is then the parent pid, e.g. "S 1234 ..." for a child of 1234.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == postmaster && ::kill(pid, SIGSTOP) == 0)
            m_frozen << pid;
    }
    return true;
}

void PgFixture::thaw()
{
    // Resumes in reverse order, so children go on before the postmaster that could start new ones.
    for (qsizetype i = m_frozen.size() - 1; i >= 0; --i)
        ::kill(m_frozen.at(i), SIGCONT);
    m_frozen.clear();
}

std::optional<QString> PgFixture::psql(const QString &sql)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), password());
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("30"));
    p.setProcessEnvironment(env);
    p.start(m_binDir + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-h"), host(),
             QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), user(), QStringLiteral("-d"),
             database(), QStringLiteral("-c"), sql});
    // A timed-out psql is killed and reaped before nothing is returned.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void PgFixture::stop()
{
    thaw();
    if (!m_running)
        return;
    // A fast stop disconnects clients at once; failures are ignored and m_running is cleared
    // anyway.
    runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("stop")},
            nullptr, true);
    m_running = false;
}

bool PgFixture::createDatabase(const QString &name, QString *error)
{
    return runTool(QStringLiteral("createdb"),
                   {QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                    user(), name},
                   error, false);
}

bool PgFixture::resetDatabase(QString *error)
{
    // --force ends open connections so the drop succeeds with clients attached; --if-exists makes
    // a missing database no error.
    if (!runTool(QStringLiteral("dropdb"),
                 {QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                  user(), QStringLiteral("--if-exists"), QStringLiteral("--force"), database()},
                 error, false))
        return false;
    return createDatabase(database(), error);
}
