/*
 * Runs pyftpdlib under /usr/bin/python3 as a child process, either stock or, for Disk::Faulty,
 * through an embedded script steered by marker files in the temporary folder just above the served
 * root. start creates the root and picks the control port once; launch starts the process with
 * stderr appended to server.log and waits for a greeting, and restart reuses the port and folder.
 * Tests read commands and sessions back out of that log, counted from the offset mark records.
 */
#include "ftpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace {

int freePort()
{
    // The probe is destroyed on return, releasing the port for the caller to bind; 0 means
    // listening failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// pyftpdlib with the command line's settings (debug log, one user with write rights, a passive
// port range), whose files write through a disk that the marker files "full" and "stall" in the
// folder above the root make fail: the first kKeptBytes of an upload are kept, then the write
// fails ("451") or first blocks (the server silent) while "stall" exists.
const char *kFaultyServer = R"(
import errno, logging, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler, _FileReadWriteError
from pyftpdlib.log import config_logging, logger
from pyftpdlib.servers import FTPServer

port, root, user, password, low, high, kept = sys.argv[1:8]
markers = os.path.dirname(os.path.normpath(root))
kept = int(kept)

class FaultyFile:
    def __init__(self, f):
        self._f = f
        self._written = 0
    def write(self, data):
        full = os.path.exists(os.path.join(markers, 'full')) or os.path.exists(os.path.join(markers, 'quota'))
        stall = os.path.exists(os.path.join(markers, 'stall'))
        if not (full or stall):
            return self._f.write(data)
        room = max(0, kept - self._written)
        self._f.write(data[:room])
        self._f.flush()
        self._written += min(room, len(data))
        if len(data) <= room:
            return len(data)
        while os.path.exists(os.path.join(markers, 'stall')):
            time.sleep(0.02)
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
    def __getattr__(self, name):
        return getattr(self._f, name)

class FaultyFS(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        return FaultyFile(f) if 'w' in mode or 'a' in mode else f

def marked(name):
    return os.path.exists(os.path.join(markers, name))

class FaultyDTP(DTPHandler):
    def handle_error(self):
        try:
            raise
        except _FileReadWriteError:
            if marked('quota'):
                self._resp = ('552 Exceeded storage allocation; transfer aborted.', logger.warning)
            else:
                self._resp = ('451 %s; transfer aborted.' % os.strerror(errno.ENOSPC), logger.warning)
            self.close()
        except Exception:
            DTPHandler.handle_error(self)

class FaultyHandler(FTPHandler):
    # Commands the server may lack ('no-mlst-size', 'no-listing'), and a passive mode refused
    # for the next data connection only ('refuse-passive': removed once refused).
    def refuse(self):
        self.respond('502 Command not implemented.')
    def ftp_MLST(self, path):
        return self.refuse() if marked('no-mlst-size') else FTPHandler.ftp_MLST(self, path)
    def ftp_SIZE(self, path):
        return self.refuse() if marked('no-mlst-size') else FTPHandler.ftp_SIZE(self, path)
    def ftp_NLST(self, path):
        return self.refuse() if marked('no-listing') else FTPHandler.ftp_NLST(self, path)
    def ftp_LIST(self, path):
        return self.refuse() if marked('no-listing') else FTPHandler.ftp_LIST(self, path)
    def ftp_MLSD(self, path):
        return self.refuse() if marked('no-listing') or marked('no-mlst-size') else FTPHandler.ftp_MLSD(self, path)
    def ftp_EPSV(self, line):
        return self.refuse() if marked('refuse-passive') else FTPHandler.ftp_EPSV(self, line)
    def ftp_PASV(self, line):
        if marked('refuse-passive'):
            os.remove(os.path.join(markers, 'refuse-passive'))
            return self.refuse()
        return FTPHandler.ftp_PASV(self, line)

config_logging(level=logging.DEBUG)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
handler = FaultyHandler
handler.authorizer = authorizer
handler.abstracted_fs = FaultyFS
handler.dtp_handler = FaultyDTP
handler.passive_ports = list(range(int(low), int(high) + 1))
FTPServer(('127.0.0.1', int(port)), handler).serve_forever()
)";

} // namespace

FtpServer::FtpServer(Disk disk) : m_disk(disk) {}

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::root() const
{
    // The trailing slash lets tests append a file name directly; server.log and the marker files
    // sit beside this folder, outside the served tree.
    return m_dir.filePath(QStringLiteral("root")) + QLatin1Char('/');
}

int FtpServer::closedPort()
{
    return freePort();
}

bool FtpServer::start()
{
    // mkpath also succeeds when root already exists, so a repeated start does not fail here.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("root"))) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The control port is chosen only here, not in launch, so restart brings the server back where
    // clients expect it.
    m_port = freePort();
    return launch();
}

bool FtpServer::restart()
{
    stop();
    return launch();
}

bool FtpServer::launch()
{
    // A fresh passive range is probed on every launch: 21 ports from passive to passive+20, e.g.
    // 40000 to 40020.
    const int passive = freePort();
    // Appending rather than truncating keeps earlier output after a restart, so log offsets only
    // grow.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    if (m_disk == Disk::Faulty)
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {"-c", kFaultyServer, QString::number(m_port), root(), User, Password, QString::number(passive),
                         QString::number(passive + 20), QString::number(kKeptBytes)});
    else
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", QString::number(m_port), "-w", "-d", root(),
                         "-u", User, "-P", Password, "-r", QStringLiteral("%1-%2").arg(passive).arg(passive + 20), "-D"});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("/usr/bin/python3 did not start");
        return false;
    }
    // Ready once it greets a client. The server logs a session before it greets, so after the
    // greeting the probe's own session is in the log and the mark leaves it out of sessions();
    // a probe closed before the greeting could be logged at any later moment.
    const QDeadlineTimer deadline(60000);
    // Each attempt opens a new connection; a 220 greeting means ready, while a process that exits
    // meanwhile ends the wait at once with its log in error().
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("pyftpdlib ended: ") + logText();
            return false;
        }
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (s.waitForConnected(200)) {
            QByteArray greeting;
            while (!greeting.contains('\n') && !deadline.hasExpired() && s.state() == QAbstractSocket::ConnectedState) {
                // Waits for the rest of the greeting in slices of one second at most, never past
                // the deadline and never zero.
                if (s.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000))))
                    greeting += s.readAll();
            }
            s.disconnectFromHost();
            if (greeting.startsWith("220")) {
                mark();
                return true;
            }
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pyftpdlib did not listen: ") + logText();
    return false;
}

void FtpServer::setDiskFault(DiskFault fault)
{
    // All markers are removed first so at most one fault is active; None only clears them.
    const QString full = m_dir.filePath(QStringLiteral("full")), stall = m_dir.filePath(QStringLiteral("stall"));
    const QString quota = m_dir.filePath(QStringLiteral("quota"));
    for (const QString &m : {full, stall, quota})
        QFile::remove(m);
    if (fault == DiskFault::None)
        return;
    // Only the marker's existence matters: the file is created empty and closed when it leaves
    // scope. Stalled is the fallback of this choice.
    QFile marker(fault == DiskFault::Full ? full : fault == DiskFault::Quota ? quota : stall);
    if (!marker.open(QIODevice::WriteOnly))
        qWarning("cannot write %s", qPrintable(marker.fileName()));
}

void FtpServer::setLacking(Lack lack, bool on)
{
    // The script itself deletes refuse-passive after refusing one PASV, so turning PassiveOnce on
    // arms a single refusal.
    const QString name = lack == Lack::MlstAndSize ? QStringLiteral("no-mlst-size")
        : lack == Lack::Listing                    ? QStringLiteral("no-listing")
                                                   : QStringLiteral("refuse-passive");
    const QString path = m_dir.filePath(name);
    if (!on) {
        QFile::remove(path);
        return;
    }
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly))
        qWarning("cannot write %s", qPrintable(path));
}

void FtpServer::stop()
{
    // Clearing faults first releases a server blocked in a stalled write so it can act on
    // terminate.
    setDiskFault(DiskFault::None); // a stalled server ends too
    if (m_process.state() != QProcess::NotRunning) {
        // SIGTERM first with five seconds' grace, then SIGKILL and a wait so the process is
        // reaped.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QString FtpServer::logText() const
{
    QFile f(m_dir.filePath(QStringLiteral("server.log")));
    // An absent or unreadable log gives an empty string, so commands() and sessions() then report
    // nothing.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void FtpServer::mark()
{
    // The mark is a character offset into the decoded log, matching how commands() and sessions()
    // slice it with mid.
    m_mark = logText().size();
}

QStringList FtpServer::commands() const
{
    // Captures whatever follows "<- " after a bracketed field in pyftpdlib's debug lines, e.g.
    // "USER photo".
    static const QRegularExpression received(QStringLiteral(R"(\] \S+-\[[^\]]*\] <- (.*)$)"));
    QStringList out;
    const QStringList lines = logText().mid(m_mark).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const auto m = received.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

int FtpServer::sessions() const
{
    // Counts the session-opened text after the mark, so each connection counts once.
    return int(logText().mid(m_mark).count(QStringLiteral("FTP session opened")));
}
