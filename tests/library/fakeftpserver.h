#pragma once
// An FTP server of our own that misbehaves on purpose, for the bounds of the FTP client: it
// listens on 127.0.0.1 at a free port and serves one control connection after another on a thread
// of its own. It logs in anyone, answers PWD, CWD, TYPE, EPRT/PORT (active mode: it connects
// back to the client for data) and STOR, answers MLST with 550 (it keeps no file by name), and
// refuses the rest. By mode:
//   - NoGreeting: accepts and never says a word;
//   - SilentAt: behaves until the command verb given, then reads on and never answers again;
//   - NoConnectBack: answers STOR with 150 but never opens the data connection;
//   - StallData: opens the data connection for STOR and never reads from it;
//   - SlowData: reads an upload slowly (64 KB every 50 ms), then answers 226.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class FakeFtpServer
{
public:
    enum class Mode { NoGreeting, SilentAt, NoConnectBack, StallData, SlowData };

    explicit FakeFtpServer(Mode mode, QByteArray silentAtVerb = {});
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer &) = delete;
    FakeFtpServer &operator=(const FakeFtpServer &) = delete;

    bool start();
    void stop();
    quint16 port() const { return m_port; }

    // Every command line received, in order ("PASS" lines without the password).
    QStringList commands() const;
    // Bytes of uploads read to their end (SlowData).
    qint64 bytesStored() const { return m_stored.load(); }

private:
    void serve();
    void session(int control);
    void reply(int control, const QByteArray &line);
    // Reads one command line; false when the peer closed or the server stops.
    bool readLine(int control, QByteArray &line);
    int connectBack();

    Mode m_mode;
    QByteArray m_silentAt;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_stored{0};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QStringList m_commands;
    QByteArray m_dataHost;
    quint16 m_dataPort = 0;
};
