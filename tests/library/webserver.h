#pragma once
// A static web server for tests: /usr/bin/python3 -m http.server serving a folder on 127.0.0.1 at
// a free port, stopped when the object goes.
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

class LocalWebServer
{
public:
    ~LocalWebServer() { stop(); }

    // Starts serving folder; true once the server accepts connections (within 10 s).
    bool start(const QString &folder)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        m_port = probe.serverPort();
        probe.close();
        m_process.setWorkingDirectory(folder);
        m_process.start("/usr/bin/python3", {"-m", "http.server", QString::number(m_port), "--bind", "127.0.0.1"});
        if (!m_process.waitForStarted())
            return false;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(50)) {
            QTcpSocket s;
            s.connectToHost("127.0.0.1", m_port);
            if (s.waitForConnected(200))
                return true;
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
