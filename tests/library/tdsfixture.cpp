#include "tdsfixture.h"

#include <QByteArray>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint8 kPreLogin = 0x12;
constexpr quint8 kLogin7 = 0x10;
constexpr quint8 kReply = 0x04;
constexpr quint8 kAttention = 0x06;

quint16 le16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 le32(const QByteArray &b, int at)
{
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

void putLe16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// Waits for bytes, giving up when asked to stop; false on close, error or stop.
bool readExact(int socket, char *buffer, int size, const std::atomic<bool> &stop)
{
    int got = 0;
    while (got < size) {
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (stop.load())
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(socket, buffer + got, size_t(size - got), 0);
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}

// One TDS message (its packets joined): its type and payload.
bool readMessage(int socket, quint8 &type, QByteArray &payload, const std::atomic<bool> &stop)
{
    payload.clear();
    for (;;) {
        char header[8];
        if (!readExact(socket, header, 8, stop))
            return false;
        type = quint8(header[0]);
        const int length = (quint8(header[2]) << 8) | quint8(header[3]);
        if (length < 8)
            return false;
        QByteArray body(length - 8, '\0');
        if (!readExact(socket, body.data(), body.size(), stop))
            return false;
        payload += body;
        if (quint8(header[1]) & 0x01) // end of message
            return true;
    }
}

bool sendMessage(int socket, quint8 type, const QByteArray &payload)
{
    QByteArray packet;
    const int length = int(payload.size()) + 8;
    packet.append(char(type));
    packet.append(char(0x01));
    packet.append(char(length >> 8));
    packet.append(char(length & 0xFF));
    packet.append(QByteArray(2, '\0')); // SPID
    packet.append(char(1));             // packet number
    packet.append(char(0));             // window
    packet += payload;
    return ::send(socket, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
}

QByteArray preLoginReply()
{
    // Options: version, encryption "not supported", instance, thread id, MARS.
    struct Option
    {
        quint8 token;
        QByteArray data;
    };
    const QList<Option> options{{0x00, QByteArray("\x0F\x00\x07\xD0\x00\x00", 6)},
                                {0x01, QByteArray("\x02", 1)},
                                {0x02, QByteArray("\x00", 1)},
                                {0x03, QByteArray()},
                                {0x04, QByteArray("\x00", 1)}};
    const int headerSize = int(options.size()) * 5 + 1;
    QByteArray head;
    QByteArray data;
    for (const Option &o : options) {
        const int offset = headerSize + int(data.size());
        head.append(char(o.token));
        head.append(char(offset >> 8));
        head.append(char(offset & 0xFF));
        head.append(char(o.data.size() >> 8));
        head.append(char(o.data.size() & 0xFF));
        data += o.data;
    }
    head.append(char(0xFF));
    return head + data;
}

QByteArray loginAck()
{
    QByteArray ack;
    const QString program = QStringLiteral("Tavrinshel test");
    QByteArray body;
    body.append(char(1));                         // interface: T-SQL
    body.append(QByteArray("\x74\x00\x00\x04", 4)); // TDS 7.4
    body.append(char(program.size()));
    for (const QChar c : program)
        putLe16(body, c.unicode());
    body.append(QByteArray("\x0F\x00\x07\xD0", 4));
    ack.append(char(0xAD));
    putLe16(ack, quint16(body.size()));
    ack += body;
    // DONE: status 0, command 0, row count 0 (8 bytes from TDS 7.2).
    ack.append(char(0xFD));
    ack.append(QByteArray(2 + 2 + 8, '\0'));
    return ack;
}

QByteArray done(quint8 token, quint16 status, quint64 rows)
{
    QByteArray d;
    d.append(char(token));
    putLe16(d, status);
    putLe16(d, 0);
    for (int i = 0; i < 8; ++i)
        d.append(char((rows >> (8 * i)) & 0xFF));
    return d;
}

// What SQL Server answers to a request of statements under NOCOUNT ON that ends in a select of
// one INT: an end without a count for each statement before it (SET, the two declares, the exec),
// then one result of one unnamed INT column holding value, then the end of the request (as a batch
// or as a procedure call).
QByteArray oneIntRow(qint32 value, bool rpc)
{
    QByteArray r;
    for (int statement = 0; statement < 4; ++statement)
        r += done(rpc ? 0xFF : 0xFD, 0x01, 0); // DONEINPROC (DONE in a batch), more to come, no count
    r.append(char(0x81)); // COLMETADATA
    putLe16(r, 1);
    r.append(QByteArray(4, '\0')); // user type
    putLe16(r, 0x0001 | 0x0008); // nullable, updatable unknown
    r.append(char(0x38)); // INT4
    r.append(char(0));    // no name
    r.append(char(0xD1)); // ROW
    for (int i = 0; i < 4; ++i)
        r.append(char((quint32(value) >> (8 * i)) & 0xFF));
    if (!rpc)
        return r + done(0xFD, 0x10, 1);
    r += done(0xFF, 0x11, 1); // DONEINPROC: a count, more to come (its return status and end)
    r.append(char(0x79));    // RETURNSTATUS 0
    r.append(QByteArray(4, '\0'));
    return r + done(0xFE, 0, 0);
}

// One result of one unnamed INT column with these rows, then the end of the request (as a batch
// or as a procedure call: sp_executesql for a statement with bound values).
QByteArray intRows(const QList<qint32> &values, bool rpc)
{
    QByteArray r;
    r.append(char(0x81)); // COLMETADATA
    putLe16(r, 1);
    r.append(QByteArray(4, '\0'));
    putLe16(r, 0x0001);
    r.append(char(0x38)); // INT4
    r.append(char(0));
    for (const qint32 value : values) {
        r.append(char(0xD1)); // ROW
        for (int i = 0; i < 4; ++i)
            r.append(char((quint32(value) >> (8 * i)) & 0xFF));
    }
    if (!rpc)
        return r + done(0xFD, 0x10, quint64(values.size()));
    r += done(0xFF, 0x11, quint64(values.size())); // more to come
    r.append(char(0x79)); // RETURNSTATUS 0
    r.append(QByteArray(4, '\0'));
    return r + done(0xFE, 0, 0);
}

// SQL Server's refusal of a request: an ERROR token (number, state 1, severity 13, the message,
// this server's name, no procedure, line 1), then the end of the request marked as an error.
QByteArray refusal(qint32 number, const QString &message, quint8 type)
{
    QByteArray body;
    for (int i = 0; i < 4; ++i)
        body.append(char((quint32(number) >> (8 * i)) & 0xFF));
    body.append(char(1));  // state
    body.append(char(13)); // severity: a transaction-level refusal (a deadlock victim is 13)
    putLe16(body, quint16(message.size()));
    for (const QChar c : message)
        putLe16(body, c.unicode());
    const QString server = QStringLiteral("TAVTDS");
    body.append(char(server.size()));
    for (const QChar c : server)
        putLe16(body, c.unicode());
    body.append(char(0)); // no procedure
    body.append(QByteArray("\x01\x00\x00\x00", 4));
    QByteArray r;
    r.append(char(0xAA));
    putLe16(r, quint16(body.size()));
    r += body;
    if (type == 3) {
        r += done(0xFF, 0x03, 0); // an error, more to come
        r.append(char(0x79));
        r.append(QByteArray(4, '\0'));
        return r + done(0xFE, 0x02, 0);
    }
    return r + done(0xFD, 0x02, 0);
}

QString utf16At(const QByteArray &b, int offsetField, bool password)
{
    const int offset = le16(b, offsetField);
    const int count = le16(b, offsetField + 2);
    if (offset + count * 2 > b.size())
        return QStringLiteral("<out of bounds>");
    QString out;
    for (int i = 0; i < count; ++i) {
        quint8 lo = quint8(b[offset + 2 * i]);
        quint8 hi = quint8(b[offset + 2 * i + 1]);
        if (password) {
            lo ^= 0xA5;
            hi ^= 0xA5;
            lo = quint8((lo << 4) | (lo >> 4));
            hi = quint8((hi << 4) | (hi >> 4));
        }
        out.append(QChar(char16_t(lo | (hi << 8))));
    }
    return out;
}

} // namespace

TdsLoginFixture::TdsLoginFixture(Mode mode) : m_mode(mode) {}

TdsLoginFixture::~TdsLoginFixture() { stop(); }

bool TdsLoginFixture::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listener, 8) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void TdsLoginFixture::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread &t : m_handlers)
        t.join();
    m_handlers.clear();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

QList<TdsLoginFixture::Login> TdsLoginFixture::logins() const
{
    QMutexLocker lock(&m_mutex);
    return m_logins;
}

void TdsLoginFixture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_logins.clear();
    m_connections = 0;
}

void TdsLoginFixture::serve()
{
    QList<int> open; // connections held open (silent modes) until stop
    while (!m_stop.load()) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int s = ::accept(m_listener, nullptr, nullptr);
        if (s < 0)
            continue;
        ++m_connections;
        if (m_mode == Mode::Silent) {
            open.append(s);
            continue;
        }
        if (m_mode == Mode::Answering) {
            m_handlers.emplace_back([this, s] {
                handle(s);
                ::close(s);
            });
            continue;
        }
        handle(s);
        if (m_mode == Mode::AcceptThenSilent)
            open.append(s);
        else
            ::close(s);
    }
    for (int s : open)
        ::close(s);
}

void TdsLoginFixture::handle(int socket)
{
    quint8 type = 0;
    QByteArray payload;
    if (!readMessage(socket, type, payload, m_stop) || type != kPreLogin)
        return;
    if (!sendMessage(socket, kReply, preLoginReply()))
        return;
    if (!readMessage(socket, type, payload, m_stop) || type != kLogin7 || payload.size() < 94)
        return;
    Login login;
    login.tdsVersion = le32(payload, 4);
    login.hostName = utf16At(payload, 36, false);
    login.user = utf16At(payload, 40, false);
    login.password = utf16At(payload, 44, true);
    login.appName = utf16At(payload, 48, false);
    login.database = utf16At(payload, 68, false);
    {
        QMutexLocker lock(&m_mutex);
        m_logins.append(login);
    }
    if (m_mode == Mode::AcceptThenSilent)
        sendMessage(socket, kReply, loginAck());
    if (m_mode != Mode::Answering || !sendMessage(socket, kReply, loginAck()))
        return;
    bool afterCommit = false; // the last request on this connection was a commit
    while (readMessage(socket, type, payload, m_stop)) {
        // Batches (1), procedure calls (3) and transaction requests (14) begin with their headers.
        const quint32 headers = payload.size() >= 4 && (type == 1 || type == 3 || type == 14) ? le32(payload, 0) : 0;
        const QByteArray body = payload.mid(qsizetype(qMin<quint32>(headers, quint32(payload.size()))));
        // Read as UTF-16 at both alignments (an RPC's texts may begin at an odd offset), then as bytes.
        QString text;
        for (qsizetype start : {0, 1}) {
            for (qsizetype i = start; i + 1 < body.size(); i += 2) {
                const char16_t c = char16_t(quint8(body[i]) | (quint8(body[i + 1]) << 8));
                text.append(c >= 32 && c < 127 ? QChar(c) : QChar(u' '));
            }
            text.append(QLatin1Char('\n'));
        }
        for (const char c : body) // and as single bytes: a VARCHAR value
            text.append(c >= 32 && c < 127 ? QChar(QLatin1Char(c)) : QChar(u' '));
        // A transaction request: its kind, first.
        const quint16 tm = type == 14 && body.size() >= 2 ? le16(body, 0) : 0;
        if (tm == 5)
            text.prepend(QStringLiteral("TM_BEGIN_XACT\n"));
        else if (tm == 7)
            text.prepend(QStringLiteral("TM_COMMIT_XACT\n"));
        else if (tm == 8)
            text.prepend(QStringLiteral("TM_ROLLBACK_XACT\n"));
        QByteArray answer;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(text);
            for (Refusal &r : m_refusals) {
                const bool matches = r.holding.isEmpty() ? afterCommit : text.contains(r.holding);
                if (matches && r.times != 0) {
                    if (r.times > 0)
                        --r.times;
                    answer = refusal(r.number, r.message, type);
                    break;
                }
            }
            for (Rows &r : m_rows) {
                if (!answer.isEmpty() || !text.contains(r.holding))
                    continue;
                QList<qint32> values = r.values;
                if (r.counts) {
                    for (qint32 &v : values)
                        v += r.counting;
                    ++r.counting;
                }
                answer = intRows(values, type == 3);
            }
        }
        if (afterCommit && m_stallAfterCommit.load()) {
            // No answer; the client's cancel (an attention) is acknowledged with a DONE marked so.
            if (!readMessage(socket, type, payload, m_stop) || type != kAttention)
                return;
            if (!m_acknowledgeCancel.load()) {
                while (readMessage(socket, type, payload, m_stop)) {
                }
                return;
            }
            if (!sendMessage(socket, kReply, done(0xFD, 0x20, 0)))
                return;
            afterCommit = false;
            continue;
        }
        afterCommit = tm == 7;
        if (answer.isEmpty()) {
            const bool lock = text.contains(QLatin1String("sp_getapplock"));
            answer = lock ? oneIntRow(m_lockAnswer.load(), type == 3) : type == 3 ? done(0xFE, 0, 0) : done(0xFD, 0, 0);
        }
        if (!sendMessage(socket, kReply, answer))
            return;
    }
}

void TdsLoginFixture::answerRows(const QString &holding, const QList<qint32> &values)
{
    QMutexLocker lock(&m_mutex);
    m_rows.append({holding, values});
}

void TdsLoginFixture::answerCounting(const QString &holding, qint32 first)
{
    QMutexLocker lock(&m_mutex);
    m_rows.append({holding, {first}, 0, true});
}

void TdsLoginFixture::refuseRequests(const QString &holding, qint32 number, const QString &message, int times)
{
    QMutexLocker lock(&m_mutex);
    m_refusals.append({holding, number, message, times});
}

void TdsLoginFixture::refuseAfterCommit(qint32 number, const QString &message)
{
    QMutexLocker lock(&m_mutex);
    m_refusals.append({QString(), number, message, -1});
}

QStringList TdsLoginFixture::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}
