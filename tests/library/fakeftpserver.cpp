/*
 * Runs a scripted FTP server for client tests. start binds a loopback listener on a port the
 * kernel picks and starts a thread running serve, which accepts one control connection at a time
 * and hands it to session. session splits each line into verb and argument, records it under the
 * mutex so commands() can copy the log from the test thread, and answers by mode. stop sets the
 * shared atomic flag that every poll loop checks within 50 ms, then joins the thread.
 */
#include "fakeftpserver.h"

#include <QList>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// Waits for the socket to be readable; false when the server stops first.
bool waitReadable(int socket, const std::atomic<bool> &stop)
{
    // Polls in 50 ms slices so a stop ends the wait within one slice even if the peer sends
    // nothing; the flag is checked before the poll result, so stopping wins over pending data.
    for (;;) {
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (stop.load())
            return false;
        if (ready > 0)
            return true;
    }
}

} // namespace

FakeFtpServer::FakeFtpServer(Mode mode, QByteArray silentAtVerb) : m_mode(mode), m_silentAt(std::move(silentAtVerb)) {}

FakeFtpServer::~FakeFtpServer() { stop(); }

bool FakeFtpServer::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed port asks the kernel for a free one, which getsockname reads back into addr; on
    // any failure the socket is closed and m_listener reset so stop does not close it again.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FakeFtpServer::stop()
{
    // The flag must be set before join so serve and any running session leave their loops; the
    // listener is closed only after the thread is gone.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

QStringList FakeFtpServer::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

void FakeFtpServer::serve()
{
    while (!m_stop.load()) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int control = ::accept(m_listener, nullptr, nullptr);
        if (control < 0)
            continue;
        // Sessions run one after another on this thread; a second client waits in the backlog
        // until this one ends.
        session(control);
        ::close(control);
    }
}

void FakeFtpServer::reply(int control, const QByteArray &line)
{
    const QByteArray bytes = line + "\r\n";
    ::send(control, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
}

bool FakeFtpServer::readLine(int control, QByteArray &line)
{
    line.clear();
    char c = 0;
    // Reads one byte at a time so nothing past the line end is consumed; "USER a\r\n" and "USER
    // a\n" both give "USER a", and a closed peer gives false, ending the session.
    while (waitReadable(control, m_stop)) {
        if (::recv(control, &c, 1, 0) != 1)
            return false;
        if (c == '\n') {
            if (line.endsWith('\r'))
                line.chop(1);
            return true;
        }
        line.append(c);
    }
    return false;
}

int FakeFtpServer::connectBack()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small window: the sender finds a stop soon, and a slow reader is a slow link rather than
    // a server that lets megabytes wait unread.
    const int window = m_mode == Mode::StallData ? 4096 : 65536;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_dataPort);
    ::inet_pton(AF_INET, m_dataHost.constData(), &addr.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void FakeFtpServer::session(int control)
{
    QList<int> held; // data connections kept open without reading
    bool silent = m_mode == Mode::NoGreeting;
    if (!silent)
        reply(control, "220 fake server");
    QByteArray line;
    while (readLine(control, line)) {
        const int blank = line.indexOf(' ');
        const QByteArray verb = (blank < 0 ? line : line.left(blank)).toUpper();
        const QByteArray arg = blank < 0 ? QByteArray() : line.mid(blank + 1);
        {
            QMutexLocker lock(&m_mutex);
            // PASS is logged as the bare verb so the password never reaches commands().
            m_commands << QString::fromLatin1(verb == "PASS" ? verb : line);
        }
        // Once the SilentAt verb arrives the flag stays set for the session: that command and
        // every later one are logged but never answered.
        if (m_mode == Mode::SilentAt && verb == m_silentAt)
            silent = true;
        if (silent)
            continue;
        if (verb == "USER") {
            reply(control, "331 password please");
        } else if (verb == "PASS") {
            reply(control, "230 logged in");
        } else if (verb == "PWD") {
            reply(control, "257 \"/\" is the current directory");
        } else if (verb == "CWD") {
            reply(control, "250 ok");
        } else if (verb == "TYPE" || verb == "NOOP") {
            reply(control, "200 ok");
        } else if (verb == "MLST") {
            reply(control, "550 no such file"); // it keeps nothing by name
        } else if (verb == "EPRT") {
            // |1|127.0.0.1|port|
            const QList<QByteArray> parts = arg.split(arg.isEmpty() ? '|' : arg.at(0));
            if (parts.size() >= 4) {
                m_dataHost = parts.at(2);
                m_dataPort = quint16(parts.at(3).toUInt());
                reply(control, "200 EPRT ok");
            } else {
                reply(control, "501 bad EPRT");
            }
        } else if (verb == "PORT") {
            const QList<QByteArray> n = arg.split(',');
            if (n.size() == 6) {
                m_dataHost = n.at(0) + '.' + n.at(1) + '.' + n.at(2) + '.' + n.at(3);
                // PORT sends the port as two bytes: for 127,0,0,1,8,75 the port is 8*256+75 =
                // 2123.
                m_dataPort = quint16(n.at(4).toUInt() * 256 + n.at(5).toUInt());
                reply(control, "200 PORT ok");
            } else {
                reply(control, "501 bad PORT");
            }
        } else if (verb == "STOR") {
            if (m_mode == Mode::NoConnectBack) {
                reply(control, "150 opening data connection");
                continue;
            }
            const int data = connectBack();
            if (data < 0) {
                reply(control, "425 cannot open data connection");
                continue;
            }
            reply(control, "150 opening data connection");
            if (m_mode == Mode::SlowData) {
                char buffer[65536];
                bool ended = false;
                // At most 64 KB per pass followed by a 50 ms sleep caps reading near 1.3 MB/s; 226
                // follows only once the client closes its end or the server stops.
                while (!ended && waitReadable(data, m_stop)) {
                    const ssize_t n = ::recv(data, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        ended = true;
                    else
                        m_stored += n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                ::close(data);
                reply(control, "226 stored");
            } else {
                // The unread data socket is kept until the session ends, so the client's sends
                // fill the small window and block; no 226 is sent.
                held.append(data);
            }
        } else if (verb == "QUIT") {
            reply(control, "221 bye");
            break;
        } else {
            reply(control, "502 not here");
        }
    }
    for (int s : held)
        ::close(s);
}
