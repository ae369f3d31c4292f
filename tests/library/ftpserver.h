#pragma once
// A real FTP server for the tests: Debian's pyftpdlib (run by /usr/bin/python3, which sees
// Debian's packages) on 127.0.0.1 at a free port, with one user, a writable temporary root and a
// passive port range. Its debug log (every command received) goes to a file the tests read.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FtpServer
{
public:
    static constexpr const char *User = "photo";
    static constexpr const char *Password = "pa55word";

    FtpServer();
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // Starts the server and waits until it accepts connections; false with a reason in error().
    bool start();
    void stop();
    // Stops the server (closing every session) and starts it again on the same port and folder.
    bool restart();
    QString error() const { return m_error; }

    int port() const { return m_port; }
    // The user's root folder on disk, with a trailing "/".
    QString root() const;
    // Every command the server received since the last mark(), in order ("USER photo", "TYPE I").
    QStringList commands() const;
    void mark();
    // Sessions opened since the last mark().
    int sessions() const;

    // A TCP port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    QString logText() const;
    bool launch();

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    qint64 m_mark = 0;
    QString m_error;
};
