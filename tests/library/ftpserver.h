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

    // Disk::Plain is pyftpdlib as it comes. Disk::Faulty serves the same, and the disk under it
    // misbehaves while the test says so (setDiskFault): Full keeps the first kKeptBytes of an
    // upload and answers "451" (no space left on device); Stalled keeps those bytes and then
    // goes silent (the whole server: pyftpdlib runs on one thread) until the fault is cleared,
    // after which it answers again, the upload failing with "451".
    // Quota is Full answered with "552" (exceeded storage allocation).
    enum class Disk { Plain, Faulty };
    enum class DiskFault { None, Full, Stalled, Quota };
    static constexpr qint64 kKeptBytes = 300;

    explicit FtpServer(Disk disk = Disk::Plain);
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

    // Disk::Faulty only; takes effect at the next write of an upload.
    void setDiskFault(DiskFault fault);
    // Disk::Faulty only: a server that answers "502" to MLST and SIZE (and MLSD), or to every
    // listing (NLST, LIST, MLSD), or to the next request for passive mode (EPSV refused while
    // PASV is refused once; the mode after that is offered again).
    enum class Lack { MlstAndSize, Listing, PassiveOnce };
    void setLacking(Lack lack, bool on = true);
    // The server process (to stop it with a signal).
    qint64 processId() const { return m_process.processId(); }

    // A TCP port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    QString logText() const;
    bool launch();

    Disk m_disk;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    qint64 m_mark = 0;
    QString m_error;
};
