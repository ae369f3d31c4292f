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
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

} // namespace

FtpServer::FtpServer() = default;

FtpServer::~FtpServer()
{
    stop();
}

QString FtpServer::root() const
{
    return m_dir.filePath(QStringLiteral("root")) + QLatin1Char('/');
}

int FtpServer::closedPort()
{
    return freePort();
}

bool FtpServer::start()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("root"))) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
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
    const int passive = freePort();
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    m_process.setStandardOutputFile(QProcess::nullDevice());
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

void FtpServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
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
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void FtpServer::mark()
{
    m_mark = logText().size();
}

QStringList FtpServer::commands() const
{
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
    return int(logText().mid(m_mark).count(QStringLiteral("FTP session opened")));
}
