/*
 * Runs FTP sessions over libcurl behind an interface of numbered error codes. Each command or
 * transfer is a Request handed to perform on the one easy handle stored by Connect. The handle
 * runs through a multi handle that keeps the control connection open between requests.
 * collectReply gathers the server's numbered replies into m_replies, which the error helpers read
 * afterwards; fail records an error and returns its number, and raise also throws it. Paths are
 * made absolute against m_serverDirectory and sent whole. Stalled transfers end after the silence
 * bound, and a refused passive mode is retried once in active mode.
 */
#include "library/ftp.h"

#include "library/httpfetch.h"
#include "platform/ansi.h"
#include "platform/settingsstore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSaveFile>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

namespace {

const QString kNotConnected = QStringLiteral("Cannot connect to FTP server");
constexpr int kExtendedError = 12003;   // the server answered: its reply explains the failure
// lastInetError reports this when no server reply was recorded; GetINETErrorMsg then adds nothing
// to the description.
constexpr int kCannotConnect = 12029;

// Atomic because newHandle and the transfer callbacks read it while setSilenceBound may replace
// it.
std::atomic<int> silenceSeconds{FTP::kSilenceSeconds};

void ensureCurlInit()
{
    static std::once_flag once;
    // call_once runs the global initialisation once per process, also when FTP objects are built
    // on several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CR and LF end an FTP command; NUL ends the C text that carries it.
bool breaksCommand(const QString &text)
{
    // Hosts, users, passwords and names holding any of these are refused before they reach a
    // command or a URL, so one argument cannot end a command and start another.
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

// Data moving on either side; a transfer whose counts stay still for the silence bound ends.
struct Movement
{
    // -1 makes the first progress call always count as movement and start the timer.
    curl_off_t moved = -1;
    // Invalid until the first progress call; watchMovement treats an invalid timer as movement.
    QElapsedTimer still;
};

// What an upload reads from, the socket its data goes out on (the last one libcurl made), and
// the transfer's movement, which a draining queue keeps alive.
struct UploadSource
{
    QIODevice *device = nullptr;
    // recordSocket overwrites this for each socket libcurl creates, so once the data connection is
    // open it holds that socket.
    curl_socket_t socket = CURL_SOCKET_BAD;
    Movement *movement = nullptr;
};

int recordSocket(void *user, curl_socket_t socket, curlsocktype)
{
    // libcurl's socket-option hook. It only records the socket; CURL_SOCKOPT_OK lets libcurl
    // continue setting the socket up.
    static_cast<UploadSource *>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// At the end of the file, waits until the server has taken every byte still queued on the data
// connection, so the wait for the server's closing reply starts when the data is across: only
// then is that reply's wait bounded like any other. Gives up (false) when the queue stops
// shrinking for the silence bound; a queue that keeps shrinking, however slowly, is waited for.
bool drained(curl_socket_t socket, Movement &movement)
{
    // With no socket recorded there is nothing to wait for, and the end of the file is passed on
    // at once.
    if (socket == CURL_SOCKET_BAD)
        return true;
    const int boundMs = FTP::silenceBound() * 1000;
    int queued = 0;
    // When the queue size cannot be read, the wait is skipped and the upload ends normally.
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0)
        return true;
    QElapsedTimer still;
    still.start();
    while (queued > 0) {
        ::usleep(20000);
        int now = 0;
        if (::ioctl(socket, SIOCOUTQ, &now) != 0)
            return true;
        // Polling every 20 ms: queued 5000 then 3000 restarts both timers, while 3000 then 3000
        // for longer than the bound gives up. Restarting movement.still keeps watchMovement from
        // ending the transfer while libcurl's counters stand still during the drain.
        if (now < queued) {
            still.restart();
            movement.still.restart();
        }
        else if (still.elapsed() > boundMs)
            return false;
        queued = now;
    }
    return true;
}

int watchMovement(void *user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto *m = static_cast<Movement *>(user);
    // libcurl calls this repeatedly. Any change in the sum of bytes received and sent restarts the
    // timer; returning 1 makes libcurl abort once the sum has stood still longer than the bound.
    // Example: after setSilenceBound(10), a sum unchanged for 10.001 s ends the transfer.
    const curl_off_t moved = downloaded + uploaded;
    if (moved != m->moved || !m->still.isValid()) {
        m->moved = moved;
        m->still.restart();
        return 0;
    }
    // The qint64 widening keeps the seconds-to-milliseconds product from overflowing int.
    return m->still.elapsed() > qint64(FTP::silenceBound()) * 1000 ? 1 : 0;
}

size_t readDevice(char *buffer, size_t size, size_t count, void *user)
{
    auto *source = static_cast<UploadSource *>(user);
    const qint64 n = source->device->read(buffer, qint64(size * count));
    // A read error aborts the upload. A read of 0 is the end of the file, and it is passed to
    // libcurl only after drained has seen the socket queue empty.
    if (n < 0)
        return CURL_READFUNC_ABORT;
    if (n == 0 && !drained(source->socket, *source->movement))
        return CURL_READFUNC_ABORT;
    return size_t(n);
}

size_t writeDevice(char *data, size_t size, size_t count, void *user)
{
    // With neither a body nor a download device, the bytes are accepted and discarded, so libcurl
    // does not fail the transfer.
    if (!user)
        return size * count;
    const qint64 n = static_cast<QIODevice *>(user)->write(data, qint64(size * count));
    // A failed write returns 0; a short count makes libcurl end the transfer with an error.
    return n < 0 ? 0 : size_t(n);
}

size_t writeBytes(char *data, size_t size, size_t count, void *user)
{
    // Always reports every byte as taken, so collecting a body never ends the transfer early.
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// Servers (host and port) on which passive mode failed during the upload run in progress; they
// get active mode until the run ends or active mode fails there too.
QMutex activeServersLock;
// Keyed by m_connectionUrl (scheme, host and port) and guarded by activeServersLock together with
// runsInProgress.
QSet<QString> activeServers;
// Counts the live ModeMemory objects. The set is read and written only while this count is above
// zero.
int runsInProgress = 0;

bool runRemembersActiveMode(const QString &server)
{
    const QMutexLocker lock(&activeServersLock);
    // Outside a run nothing is remembered, so a connection starts in passive mode unless its own
    // object has already switched.
    return runsInProgress > 0 && activeServers.contains(server);
}

void runRememberActiveMode(const QString &server, bool active)
{
    const QMutexLocker lock(&activeServersLock);
    // Choices made outside a run are not recorded, so they do not carry over to later FTP objects.
    if (runsInProgress == 0)
        return;
    if (active)
        activeServers.insert(server);
    else
        activeServers.remove(server);
}

// Notes whether the commands sent include the upload's STOR.
int watchCommands(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    // CURLINFO_HEADER_OUT carries the commands libcurl sends. The flag becomes true at the first
    // "STOR " and stays true until perform resets it for the next upload.
    if (type == CURLINFO_HEADER_OUT && size >= 5 && qstrncmp(data, "STOR ", 5) == 0)
        *static_cast<bool *>(user) = true;
    return 0;
}

bool activeModeFailed(CURLcode rc)
{
    // The three results that send perform's retry logic back to passive mode.
    return rc == CURLE_FTP_PORT_FAILED || rc == CURLE_FTP_ACCEPT_FAILED || rc == CURLE_FTP_ACCEPT_TIMEOUT;
}

bool isReplyStart(const QByteArray &line)
{
    // Matches a reply's first line: three digits, then a blank (a one-line reply) or '-' (more
    // lines follow). Example: "250-Start" opens a multi-line reply and "250 End" closes it.
    return line.size() >= 4 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1]))
        && std::isdigit(uchar(line[2])) && (line[3] == ' ' || line[3] == '-');
}

} // namespace

QString FtpReplies::directoryOfPwdReply(const QByteArray &reply)
{
    // A doubled quote inside the name stands for one quote. Example: 257 "/a""b" is current gives
    // /a"b. A reply other than 257, or one whose name has no closing quote, gives "".
    const int start = reply.indexOf('"');
    if (!reply.startsWith("257") || start < 0)
        return {};
    QByteArray dir;
    for (int i = start + 1; i < reply.size(); ++i) {
        if (reply[i] == '"') {
            if (i + 1 < reply.size() && reply[i + 1] == '"') {
                dir += '"';
                ++i;
                continue;
            }
            return platform::fromAnsi(dir);
        }
        dir += reply[i];
    }
    return {};
}

// Keeps the number, source and description separately; what() returns the description converted
// with toStdString.
FtpError::FtpError(qint32 number, QString source, QString description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
    , m_source(std::move(source))
    , m_description(std::move(description))
{
}

// One request for perform. url names the remote path, and quotes are sent before it. body takes
// precedence over download when both are set; with neither, received bytes are discarded.
struct FTP::Request
{
    QByteArray url;
    QList<QByteArray> quotes;
    bool noBody = false;
    // Replaces libcurl's own command for the path, for example NLST or MLSD for a listing.
    QByteArray customRequest;
    QIODevice *upload = nullptr;
    QIODevice *download = nullptr;
    QByteArray *body = nullptr;
    bool ascii = false;
};

// Zero or negative restores kSilenceSeconds. newHandle copies the bound into each handle's
// timeouts when the handle is made, while the callbacks read the current value on every call.
void FTP::setSilenceBound(int seconds) { silenceSeconds = seconds > 0 ? seconds : kSilenceSeconds; }

int FTP::silenceBound() { return silenceSeconds.load(); }

FTP::FTP()
{
    ensureCurlInit();
}

FTP::~FTP()
{
    // The handles that use the share are freed before the share itself.
    closeConnection();
    if (m_internet)
        curl_share_cleanup(m_internet);
    m_internet = nullptr;
}

void FTP::closeConnection()
{
    // Frees the stored handle and then the multi handle. Afterwards m_connection is null, and
    // every command fails as not connected until the next Connect.
    if (m_connection)
        curl_easy_cleanup(m_connection);
    m_connection = nullptr;
    if (m_multi)
        curl_multi_cleanup(m_multi);   // closes the control connection it keeps: sends QUIT
    m_multi = nullptr;
}

CURLcode FTP::transfer(CURL *h)
{
    // Runs one easy handle to completion on the multi handle. The multi handle is made on first
    // use and reused, so the connection stays cached from one request to the next. An add that
    // fails is reported as CURLE_OUT_OF_MEMORY; a failing perform ends the loop as
    // CURLE_RECV_ERROR.
    if (!m_multi)
        m_multi = curl_multi_init();
    if (!m_multi || curl_multi_add_handle(m_multi, h) != CURLM_OK)
        return CURLE_OUT_OF_MEMORY;
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            rc = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0)
            break;
        long wait = -1;
        curl_multi_timeout(m_multi, &wait);
        // -1 means libcurl has no timeout of its own. That and any wait above kPollMs are capped,
        // so perform, and with it the progress callback, runs at least every kPollMs.
        if (wait < 0 || wait > kPollMs)
            wait = kPollMs;
        curl_multi_poll(m_multi, nullptr, 0, int(wait), nullptr);
    }
    int left = 0;
    // Drains every queued message. Only the DONE message for h replaces rc, so without one rc
    // keeps CURLE_OK or the receive error.
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
            rc = msg->data.result;
    }
    // Removing the handle leaves its connection cached in the multi handle for the next request.
    curl_multi_remove_handle(m_multi, h);
    return rc;
}

// ---- HTTP members ----

QString FTP::获取远程网页源码(const QString &address)
{
    const auto body = HttpFetch::get(address);
    // An unreachable page and an empty page both give "".
    return body ? platform::fromAnsi(*body) : QString();
}

QString FTP::读取网络文件字符串(const QString &address)
{
    return 获取远程网页源码(address);
}

bool FTP::有没有联网(QString &address)
{
    // An empty address is filled in and handed back through the reference: the configured
    // NetCheckUrl, else a local default.
    if (address.isEmpty()) {
        address = platform::GetSetting(QStringLiteral("FTPSQLSZ"), QStringLiteral("NetCheckUrl"));
        if (address.isEmpty())
            address = QStringLiteral("http://127.0.0.1/mm/line.txt");
    }
    // Counts as online only when the page is exactly "True", with no whitespace around it.
    return 获取远程网页源码(address) == QLatin1String("True");
}

bool FTP::远程图片是否存在(const QString &address)
{
    const auto body = HttpFetch::get(address);
    // No body, or an empty one, throws FtpError 5 instead of returning false.
    if (!body || body->isEmpty())
        throw FtpError(5, QStringLiteral("clsFTP:远程图片是否存在"), QStringLiteral("Invalid procedure call or argument"));
    // A picture's bytes begin with 0xFF (JPEG); a text page answers by its words.
    if (uchar(body->at(0)) == 0xFF)
        return true;
    const QString text = platform::fromAnsi(*body);
    // Otherwise a text page counts as an existing picture unless it contains either of the two
    // texts checked here.
    return !text.contains(QLatin1String(" 404 ")) && !text.contains(QStringLiteral("错误"));
}

// ---- properties ----

void FTP::setHOST(const QString &host)
{
    // Connection properties are fixed while connected. Each setter throws ErrConnected through
    // raise, which also records the error.
    if (m_connection)
        raise(ErrConnected, QStringLiteral("clsFTP:Host [Let]"), QStringLiteral("Cannot change property while connected to FTP server"));
    m_host = host;
}

void FTP::setPort(qint32 port)
{
    if (m_connection)
        raise(ErrConnected, QStringLiteral("clsFTP:Port [Let]"), QStringLiteral("Cannot change property while connected to FTP server"));
    m_port = port;
}

void FTP::setUser(const QString &user)
{
    if (m_connection)
        raise(ErrConnected, QStringLiteral("clsFTP:User [Let]"), QStringLiteral("Cannot change property while connected to FTP server"));
    m_user = user;
}

void FTP::setPassword(const QString &password)
{
    if (m_connection)
        raise(ErrConnected, QStringLiteral("clsFTP:Password [Let]"), QStringLiteral("Cannot change property while connected to FTP server"));
    m_password = password;
}

QString FTP::Directory()
{
    QString dir;
    // Asks the server with PWD; any failure gives "<Unknown>" instead of an error.
    return GetDirName(dir) == 1 ? dir : QStringLiteral("<Unknown>");
}

void FTP::setDirectory(const QString &directory)
{
    // Throws when not connected. ChangeDir's own failures are only recorded, not thrown.
    if (!m_connection)
        raise(ErrNotConnected, QStringLiteral("clsFTP:Directory [Let]"), kNotConnected);
    ChangeDir(directory);
}

bool FTP::IsConnected()
{
    QString dir;
    // A live round trip through GetDirName, including its side effects: m_currentDirectory is
    // cleared first and is set again only on success.
    return GetDirName(dir) == 1;
}

// ---- errors ----

qint32 FTP::fail(qint32 number, const QString &source, const QString &description)
{
    // Records the error for the caller to read later and returns its number, so call sites can
    // write return fail(...). Success is 1 elsewhere.
    m_lastErrorNumber = number;
    m_lastErrorSource = source;
    m_lastErrorDescription = description;
    return number;
}

void FTP::raise(qint32 number, const QString &source, const QString &description)
{
    fail(number, source, description);
    throw FtpError(number, source, description);
}

QString FTP::lastReply() const
{
    // The last complete reply, with the lines of a multi-line reply joined by CR LF and the outer
    // whitespace trimmed.
    return platform::fromAnsi(m_replies.last).trimmed();
}

bool FTP::lastReplyRefused() const
{
    // True only when the server did answer and its last reply is a 4xx or 5xx refusal.
    return m_replies.answered && (m_replies.last.startsWith('4') || m_replies.last.startsWith('5'));
}

int FTP::lastInetError() const
{
    return m_replies.answered && !m_replies.last.isEmpty() ? kExtendedError : kCannotConnect;
}

QString FTP::GetINETErrorMsg(int errorNumber) const
{
    if (errorNumber != kExtendedError)
        return {};
    // The server's reply goes on its own line after the description it is appended to.
    return QStringLiteral("\r\n") + platform::fromAnsi(m_replies.last);
}

QString FTP::StripNull(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? QString() : text.left(nul);
}

qint32 FTP::AddRemSlash(QString &path, qint32 add)
{
    // A non-zero add makes sure there is one trailing backslash without doubling an existing one;
    // zero removes at most one. Always returns 1.
    if (add) {
        if (!path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('\\');
    } else if (path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return 1;
}

qint32 FTP::AddRemFwdSlash(QString &path, qint32 add)
{
    // The same as AddRemSlash, but for '/'. Example: "pub" with add 1 becomes "pub/", and "pub//"
    // with add 0 becomes "pub/".
    if (add) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
    } else if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return 1;
}

// ---- libcurl plumbing ----

size_t FTP::collectReply(char *data, size_t size, size_t count, void *user)
{
    // libcurl hands this one header line at a time. Line endings are stripped, and the lines of a
    // multi-line reply are joined with CR LF in current. The reply is complete at a line that
    // starts with the same three digits followed by a blank. Example: "211-Features", " MDTM",
    // "211 End" become one three-line reply.
    auto *replies = static_cast<Replies *>(user);
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QByteArray &current = replies->current;
    // Only the server's replies count; libcurl's own header lines for file facts do not.
    if (current.isEmpty() && !isReplyStart(line))
        return size * count;
    if (!current.isEmpty())
        current += "\r\n";
    current += line;
    if (line.size() >= 4 && line.startsWith(current.left(3)) && line[3] == ' ') {
        replies->last = current;
        replies->all.append(current);
        replies->answered = true;
        current.clear();
    }
    return size * count;
}

CURL *FTP::newHandle(bool passive)
{
    CURL *h = curl_easy_init();
    if (!h)
        return nullptr;
    // All handles of this object share the DNS cache held in m_internet.
    curl_easy_setopt(h, CURLOPT_SHARE, m_internet);
    // Keeps libcurl from using signals for its timeouts, which a multithreaded process needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only ftp is allowed, so the URL cannot switch the handle to another scheme.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    // libcurl copies option strings, so the temporary conversions may go out of scope. With no
    // user set, libcurl logs in anonymously.
    if (!m_user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, platform::toAnsi(m_user).constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, platform::toAnsi(m_password).constData());
    }
    // These timeouts use the bound as it is now and keep that value for the handle's whole life:
    // connecting, waiting for each reply, and accepting an active-mode data connection (in
    // milliseconds).
    const long bound = silenceBound();
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, bound);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, bound);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, bound * 1000);
    // Every path is sent whole; the server's directory changes only when asked to.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // "-" lets libcurl choose the local address it sends in PORT or EPRT.
    if (!passive && needsActiveMode())
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectReply);
    return h;
}

bool FTP::perform(CURL *h, Request &r)
{
    // Cleared so that the replies describe this request only; the error helpers read them
    // afterwards.
    m_replies = Replies();
    curl_slist *quotes = nullptr;
    for (const QByteArray &q : r.quotes)
        quotes = curl_slist_append(quotes, q.constData());

    // The connection handle is reused for every request and libcurl keeps options between
    // transfers. Each request therefore sets every option it depends on, and the block at the end
    // clears the pointers to this call's locals: movement, source, quotes and replies.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_replies);
    curl_easy_setopt(h, CURLOPT_URL, r.url.constData());
    curl_easy_setopt(h, CURLOPT_QUOTE, quotes);
    curl_easy_setopt(h, CURLOPT_NOBODY, r.noBody ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.customRequest.isEmpty() ? nullptr : r.customRequest.constData());
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, r.ascii ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, r.upload ? 1L : 0L);
    // Lives on this call's stack. The progress, socket and read callbacks reach it only while
    // transfer runs.
    Movement movement;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watchMovement);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &movement);
    UploadSource source{r.upload, CURL_SOCKET_BAD, &movement};
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, recordSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &source);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readDevice);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    // No size given: libcurl reads the file to its end, so the read at the end can wait for the
    // data to drain (drained).
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    if (r.body) {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBytes);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, r.body);
    } else {
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeDevice);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, r.download);
    }

    if (r.upload) {
        m_storeSent = false;
        // Verbose output is switched on only for uploads, so the debug callback sees the commands
        // sent. It is switched off again below.
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, watchCommands);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &m_storeSent);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }

    CURLcode rc = transfer(h);
    // A server that offers no passive mode, or whose passive port cannot be reached: the same
    // request once more in active mode, remembered for this object and the run in progress.
    // Active mode that fails in turn (the server cannot connect back: a firewall or NAT here) is
    // forgotten at once, so the next request tries passive mode again.
    const bool dataRequest = r.upload || r.download || r.body;
    // For example, a 227 reply followed by a failed connection means the passive port could not be
    // reached.
    const bool passiveRefused = rc == CURLE_FTP_WEIRD_PASV_REPLY || rc == CURLE_FTP_WEIRD_227_FORMAT
        || rc == CURLE_FTP_CANT_GET_HOST
        || ((rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT)
            && (m_replies.last.startsWith("227") || m_replies.last.startsWith("229")));
    // Prepares a second attempt. An upload must seek back to 0, and a download must not have
    // written anything yet, because those bytes cannot be taken back. Collected replies, the body
    // and movement are reset. When the request cannot be repeated, no retry is made.
    const auto again = [&] {
        if ((r.upload && !r.upload->seek(0)) || (r.download && r.download->pos() != 0))
            return false;
        if (r.body)
            r.body->clear();
        m_replies = Replies();
        movement = Movement();
        source.socket = CURL_SOCKET_BAD;
        return true;
    };
    // Only data requests on the stored connection are retried. Connect's login request runs on a
    // handle that is not stored yet, so it is not retried.
    if (dataRequest && h == m_connection) {
        if (passiveRefused && !m_activeMode && again()) {
            setActiveMode(h, true);
            rc = transfer(h);
            if (activeModeFailed(rc))
                setActiveMode(h, false);
        } else if (activeModeFailed(rc) && m_activeMode) {
            setActiveMode(h, false);
            if (again())
                rc = transfer(h);
        }
    }
    if (r.upload) {
        curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, nullptr);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, nullptr);
    }

    curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_slist_free_all(quotes);
    // Only CURLE_OK counts as success; the details of a failure are left in m_replies.
    return rc == CURLE_OK;
}

std::optional<QList<QByteArray>> FTP::sendCommands(const QStringList &commands)
{
    Request r;
    // Commands go as quote commands on a no-body request for the root. The result is the last
    // commands.size() replies, because the login replies of a reopened connection come first. The
    // call fails when fewer replies than commands arrive.
    r.url = urlFor(QStringLiteral("/"));
    for (const QString &c : commands)
        r.quotes.append("*" + platform::toAnsi(c));   // "*": a refusal does not end the request
    r.noBody = true;
    if (!perform(m_connection, r) || m_replies.all.size() < commands.size())
        return std::nullopt;
    return m_replies.all.mid(m_replies.all.size() - commands.size());
}

bool FTP::quote(const QStringList &commands)
{
    const auto replies = sendCommands(commands);
    if (!replies)
        return false;
    for (const QByteArray &reply : *replies) {
        // The first reply outside 1xx-3xx fails the whole list. Its text becomes the last reply,
        // so GetINETErrorMsg reports that refusal.
        if (reply.isEmpty() || reply[0] < '1' || reply[0] > '3') {
            m_replies.last = reply;
            return false;
        }
    }
    return true;
}

bool FTP::needsActiveMode() const
{
    return m_activeMode;
}

void FTP::setActiveMode(CURL *h, bool active)
{
    // Updates the object's flag, the run's memory for this server and the handle together, so the
    // next request uses the new mode.
    m_activeMode = active;
    runRememberActiveMode(m_connectionUrl, active);
    curl_easy_setopt(h, CURLOPT_FTPPORT, active ? "-" : nullptr);
}

FTP::ModeMemory::ModeMemory()
{
    const QMutexLocker lock(&activeServersLock);
    // The first run to start and the last to end both empty the set, so nothing remembered
    // outlives the runs that learned it. Nested or concurrent runs share one set.
    if (runsInProgress++ == 0)
        activeServers.clear();
}

FTP::ModeMemory::~ModeMemory()
{
    const QMutexLocker lock(&activeServersLock);
    if (--runsInProgress == 0)
        activeServers.clear();
}

std::optional<bool> FTP::remoteFileExists(const QString &remoteName)
{
    // Gives nothing when not connected, for a name that is empty or that breaks a command, and
    // when no method can decide.
    if (!m_connection || breaksCommand(remoteName) || remoteName.isEmpty())
        return std::nullopt;
    const QString path = absolutePath(remoteName);
    // MLST names any entry, a folder too; a server without it is asked for the size in binary
    // mode (some servers refuse SIZE in ASCII mode with the same 550 as for a missing file).
    auto replies = sendCommands({QStringLiteral("MLST ") + path});
    if (!replies)
        return std::nullopt;
    // 250 to MLST means the entry exists and 550 means it does not. Any other reply, such as an
    // unknown-command reply, falls through.
    if (replies->first().startsWith("250"))
        return true;
    if (replies->first().startsWith("550"))
        return false;
    replies = sendCommands({QStringLiteral("TYPE I"), QStringLiteral("SIZE ") + path});
    if (!replies)
        return std::nullopt;
    if (replies->last().startsWith("213"))
        return true;
    if (replies->first().startsWith("200") && replies->last().startsWith("550"))
        return false;
    // Neither command: the names in the folder, which every server lists (NLST, else LIST).
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Example: "/pics/2/a.jpg" gives the folder "/pics/2/" and the name "a.jpg". A path ending in
    // '/' has an empty name and gives nothing.
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return std::nullopt;
    QByteArray body;
    Request r;
    r.url = urlFor(folder);
    r.customRequest = "NLST";
    r.body = &body;
    if (perform(m_connection, r)) {
        for (QByteArray line : body.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            const QString listed = platform::fromAnsi(line);
            // Servers list names bare or with the folder in front; both forms match.
            if (listed == name || listed.endsWith(QLatin1Char('/') + name))
                return true;
        }
        return false;
    }
    // NLST itself failed, so the full listing (MLSD, then LIST) decides.
    QList<FtpListingEntry> entries;
    if (!listDirectory(folder, entries))
        return std::nullopt;
    for (const FtpListingEntry &e : std::as_const(entries))
        if (e.name == name)
            return true;
    return false;
}

bool FTP::reconnected() const
{
    long connects = 0;
    // CURLINFO_NUM_CONNECTS counts the new connections made by the last transfer. Above zero means
    // the previous request had to open the control connection anew.
    return m_connection && curl_easy_getinfo(m_connection, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0;
}

QString FTP::absolutePath(const QString &name) const
{
    // Absolute names are kept as they are. Others join m_serverDirectory with one '/'. Example:
    // "/pub" and "a.jpg" give "/pub/a.jpg".
    if (name.startsWith(QLatin1Char('/')))
        return name;
    QString dir = m_serverDirectory.isEmpty() ? QStringLiteral("/") : m_serverDirectory;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + name;
}

QByteArray FTP::urlFor(const QString &absolute) const
{
    // "%2F" makes the path absolute on the server.
    const QByteArray rest = platform::toAnsi(absolute.mid(1)).toPercentEncoding("/");
    return m_connectionUrl.toUtf8() + "%2F" + rest;
}

// ---- connection ----

qint32 FTP::Connect(const QString &host, qint32 port, const QString &user, const QString &password)
{
    const QString source = QStringLiteral("clsFTP:Connect");
    // Made once per object and kept across reconnects until Disconnect or destruction.
    if (!m_internet) {
        m_internet = curl_share_init();
        if (!m_internet)
            return fail(ErrSession, QStringLiteral("clsFTP:Class [Initialize]"), QStringLiteral("Cannot get connection to WinInet.dll!"));
        curl_share_setopt(m_internet, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    if (m_connection)
        return fail(ErrConnected, source, QStringLiteral("You are already connected to FTP Server ") + m_host);
    // Empty or zero arguments keep the property values set before.
    if (!host.isEmpty())
        m_host = host;
    if (port != 0)
        m_port = port;
    if (!user.isEmpty())
        m_user = user;
    if (!password.isEmpty())
        m_password = password;

    const QString description = QStringLiteral("Cannot connect to FTP server <%1> using User and Password Parameters\r\n").arg(m_host);
    const long usedPort = m_port == 0 ? 21 : m_port;
    QString hostPart = m_host;
    // An IPv6 literal such as ::1 is bracketed to [::1] so that its colons are not read as a port.
    if (hostPart.contains(QLatin1Char(':')) && !hostPart.startsWith(QLatin1Char('[')))
        hostPart = QLatin1Char('[') + hostPart + QLatin1Char(']');
    m_connectionUrl = QStringLiteral("ftp://%1:%2/").arg(hostPart).arg(usedPort);
    if (m_port < 0 || m_port > 65535 || breaksCommand(m_host) || breaksCommand(m_user) || breaksCommand(m_password))
        return fail(ErrConnect, source, description);

    // The host must be read back as the host, whole: nothing in it may turn into a user, a port
    // or a path.
    {
        CURLU *u = curl_url();
        // The URL is parsed back: it must give exactly hostPart as the host, no user and the path
        // "/". A host such as "x@h" (a user) or "h/p" (a path) fails here.
        bool sound = curl_url_set(u, CURLUPART_URL, m_connectionUrl.toUtf8().constData(), 0) == CURLUE_OK;
        char *parsedHost = nullptr;
        char *parsedUser = nullptr;
        char *parsedPath = nullptr;
        if (sound)
            sound = curl_url_get(u, CURLUPART_HOST, &parsedHost, 0) == CURLUE_OK
                && curl_url_get(u, CURLUPART_USER, &parsedUser, 0) == CURLUE_NO_USER
                && curl_url_get(u, CURLUPART_PATH, &parsedPath, 0) == CURLUE_OK
                && QString::fromUtf8(parsedHost).compare(hostPart, Qt::CaseInsensitive) == 0
                && qstrcmp(parsedPath, "/") == 0;
        curl_free(parsedHost);
        curl_free(parsedUser);
        curl_free(parsedPath);
        curl_url_cleanup(u);
        // An empty host fails only here, after the URL has been built and parsed.
        if (!sound || m_host.isEmpty())
            return fail(ErrConnect, source, description);
    }

    // Once active, an object stays active; it also takes active mode from a run that has
    // remembered it for this server.
    m_activeMode = m_activeMode || runRemembersActiveMode(m_connectionUrl);
    CURL *h = newHandle(false);
    if (!h)
        return fail(ErrConnect, source, description);
    Request r;
    r.url = urlFor(QStringLiteral("/"));
    r.noBody = true;
    // The first request logs in. On failure both the handle and the multi handle are freed, so no
    // half-open connection stays cached.
    if (!perform(h, r)) {
        curl_easy_cleanup(h);
        closeConnection();
        return fail(ErrConnect, source, description + GetINETErrorMsg(lastInetError()));
    }
    // Stored only after a successful login, so a non-null m_connection means this object has
    // logged in.
    m_connection = h;
    char *entry = nullptr;
    // The entry path is the login directory; when libcurl has none, "/" is used.
    if (curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry)
        m_serverDirectory = platform::fromAnsi(entry);
    else
        m_serverDirectory = QStringLiteral("/");
    return 1;
}

qint32 FTP::Disconnect()
{
    // Also frees the share and forgets the credentials and directories. m_activeMode is kept.
    closeConnection();
    if (m_internet)
        curl_share_cleanup(m_internet);
    m_internet = nullptr;
    m_host.clear();
    m_user.clear();
    m_password.clear();
    m_currentDirectory.clear();
    m_serverDirectory = QStringLiteral("/");
    return 1;
}

qint32 FTP::GetDirName(QString &directory)
{
    directory.clear();
    m_currentDirectory.clear();
    if (!m_connection)
        return fail(ErrNotConnected, QStringLiteral("clsFTP:GetDirName"), kNotConnected);
    auto replies = sendCommands({QStringLiteral("PWD")});
    if (!replies)
        return 0;
    // A control connection that was lost has just been opened again, in the login directory:
    // go back to the directory the server was in.
    if (reconnected()) {
        replies = sendCommands({QStringLiteral("CWD ") + m_serverDirectory, QStringLiteral("PWD")});
        if (!replies)
            return 0;
    }
    // A PWD reply that does not parse gives 0 without recording an error.
    const QString dir = FtpReplies::directoryOfPwdReply(replies->last());
    if (dir.isEmpty())
        return 0;
    m_serverDirectory = dir;
    m_currentDirectory = dir;
    directory = dir;
    return 1;
}

qint32 FTP::ChangeDir(const QString &directory)
{
    QString dir = directory;
    // A trailing backslash is ensured and then every backslash becomes '/'. Example: "pics\2"
    // becomes "pics/2/".
    AddRemSlash(dir, 1);
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!m_connection)
        return fail(ErrNotConnected, QStringLiteral("clsFTP:ChangeDir"), kNotConnected);
    const QString description = QStringLiteral("Cannot change directory to <%1>. It either doesn't exist, or is protected").arg(dir);
    if (breaksCommand(dir))
        return fail(ErrTransfer, QStringLiteral("clsFTP:ChangeDir"), description);
    // CWD is sent with the absolute path, then PWD. Success is judged by CWD's 2xx reply alone.
    // m_serverDirectory takes the PWD answer when it parses and keeps its old value otherwise;
    // m_currentDirectory is not changed here.
    const auto replies = sendCommands({QStringLiteral("CWD ") + absolutePath(dir), QStringLiteral("PWD")});
    if (!replies || !replies->first().startsWith('2'))
        return fail(ErrTransfer, QStringLiteral("clsFTP:ChangeDir"), description);
    const QString now = FtpReplies::directoryOfPwdReply(replies->last());
    if (!now.isEmpty())
        m_serverDirectory = now;
    return 1;
}

// ---- transfers ----

qint32 FTP::PutFile(const QString &localName, const QString &remoteName, qint32 transferType)
{
    const QString source = QStringLiteral("clsFTP:PutFile");
    if (!m_connection)
        return fail(ErrNotConnected, source, kNotConnected);
    const QString description = QStringLiteral("Cannot get file <%1> from FTP server\r\n").arg(remoteName);
    if (breaksCommand(remoteName))
        return fail(ErrTransfer, source, description);
    QFile file(localName);
    // The local file is opened before any network traffic, so a missing local file fails without
    // touching the server.
    if (localName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fail(ErrTransfer, source, description);
    Request r;
    r.url = urlFor(absolutePath(remoteName));
    r.upload = &file;
    // Only the low two bits choose the type; any other value is sent in binary.
    r.ascii = (transferType & 3) == FTP_TRANSFER_TYPE_ASCII;
    if (!perform(m_connection, r))
        return fail(ErrTransfer, source, description + GetINETErrorMsg(lastInetError()));
    return 1;
}

qint32 FTP::GetFile(const QString &remoteName, const QString &localName, qint32 transferType)
{
    const QString source = QStringLiteral("clsFTP:GetFile");
    if (!m_connection)
        return fail(ErrNotConnected, source, kNotConnected);
    const QString description = QStringLiteral("Cannot get file <%1> from FTP server").arg(remoteName);
    if (breaksCommand(remoteName) || remoteName.isEmpty() || remoteName.endsWith(QLatin1Char('/')))
        return fail(ErrGetFile, source, description);
    // QSaveFile leaves an existing local file untouched until commit, and cancelWriting drops the
    // partial copy when the transfer fails.
    QSaveFile file(localName);
    if (localName.isEmpty() || !file.open(QIODevice::WriteOnly))
        return fail(ErrGetFile, source, description);
    Request r;
    r.url = urlFor(absolutePath(remoteName));
    r.download = &file;
    r.ascii = (transferType & 3) == FTP_TRANSFER_TYPE_ASCII;
    if (!perform(m_connection, r)) {
        file.cancelWriting();
        return fail(ErrGetFile, source, description);
    }
    if (!file.commit())
        return fail(ErrGetFile, source, description);
    return 1;
}

qint32 FTP::RenameFile(const QString &existingName, const QString &newName)
{
    const QString source = QStringLiteral("clsFTP:RenameFile");
    if (!m_connection)
        return fail(ErrNotConnected, source, kNotConnected);
    const QString description = QStringLiteral("Cannot rename file <%1>\r\n").arg(existingName);
    if (breaksCommand(existingName) || breaksCommand(newName))
        return fail(ErrTransfer, source, description);
    // Both commands go in one request even when RNFR is refused. The first reply outside 1xx-3xx
    // decides the failure.
    if (!quote({QStringLiteral("RNFR ") + absolutePath(existingName), QStringLiteral("RNTO ") + absolutePath(newName)}))
        return fail(ErrTransfer, source, description + GetINETErrorMsg(lastInetError()));
    return 1;
}

qint32 FTP::DeleteFile(const QString &remoteName)
{
    const QString source = QStringLiteral("clsFTP:DeleteFile");
    if (!m_connection)
        return fail(ErrNotConnected, source, kNotConnected);
    const QString description = QStringLiteral("Cannot delete file <%1> from FTP server").arg(remoteName);
    if (breaksCommand(remoteName) || !quote({QStringLiteral("DELE ") + absolutePath(remoteName)}))
        return fail(ErrDelete, source, description);
    return 1;
}

// ---- listing ----

CURL *FTP::OpenListConnection()
{
    // libcurl opens a connection when a request first needs it; the listing itself runs on the
    // main connection, so this passive one never touches the network.
    return m_internet ? newHandle(true) : nullptr;
}

bool FTP::listDirectory(const QString &absolute, QList<FtpListingEntry> &entries)
{
    QString dir = absolute;
    AddRemFwdSlash(dir, 1);
    QByteArray body;
    Request r;
    r.url = urlFor(dir);
    r.customRequest = "MLSD";
    r.body = &body;
    // MLSD comes first. machineFacts tells parseListing which format the body holds.
    bool machineFacts = perform(m_connection, r);
    if (!machineFacts) {
        // Servers without MLSD (vsftpd among them) answer LIST in the "ls -l" form.
        body.clear();
        Request list;
        list.url = urlFor(dir);
        list.body = &body;
        if (!perform(m_connection, list))
            return false;
    }
    entries = FtpReplies::parseListing(body, machineFacts);
    return true;
}

QList<FtpListingEntry> FtpReplies::parseListing(const QByteArray &body, bool machineFacts)
{
    QList<FtpListingEntry> entries;
    // Splits on LF and strips a trailing CR. Empty lines are skipped.
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QString name;
        qint64 size = 0;
        bool folder = false;
        if (machineFacts) {
            // "type=file;size=12;modify=...; name"
            const int blank = line.indexOf(' ');
            if (blank < 0)
                continue;
            name = platform::fromAnsi(line.mid(blank + 1));
            for (const QByteArray &fact : line.left(blank).split(';')) {
                const int eq = fact.indexOf('=');
                if (eq < 0)
                    continue;
                const QByteArray key = fact.left(eq).toLower();
                const QByteArray value = fact.mid(eq + 1).toLower();
                // cdir and pdir entries, the listed folder itself and its parent, are dropped.
                // Fact values are compared in lower case, but the size is read from the original
                // text.
                if (key == "type") {
                    if (value == "cdir" || value == "pdir")
                        name.clear();
                    folder = value == "dir";
                } else if (key == "size") {
                    size = fact.mid(eq + 1).toLongLong();
                }
            }
            if (name.isEmpty())
                continue;
        } else {
            // "drwxr-xr-x 2 owner group 4096 Jan  1 00:00 name"
            if (line.startsWith("total "))
                continue;
            // Skips eight blank-separated fields, taking the fifth as the size. The name is the
            // rest of the line after one blank, so inner blanks survive. Example: "-rw-r--r-- 1 o
            // g 12 Jan 1 00:00 my pic.jpg" gives size 12 and the name "my pic.jpg".
            int field = 0;
            int i = 0;
            QByteArray sizeText;
            while (i < line.size() && field < 8) {
                while (i < line.size() && line[i] == ' ')
                    ++i;
                const int start = i;
                while (i < line.size() && line[i] != ' ')
                    ++i;
                if (field == 4)
                    sizeText = line.mid(start, i - start);
                ++field;
            }
            // A line with fewer than eight fields, or with nothing after them, is skipped.
            if (field < 8 || i >= line.size())
                continue;
            name = platform::fromAnsi(line.mid(i + 1));
            folder = line.startsWith('d');
            // A symbolic link is listed as "name -> target"; only the name before the arrow is
            // kept.
            if (line.startsWith('l')) {
                const int arrow = name.indexOf(QLatin1String(" -> "));
                if (arrow >= 0)
                    name.truncate(arrow);
            }
            size = sizeText.toLongLong();
        }
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        entries.append({name, size, folder});
    }
    return entries;
}

qint32 FTP::GetDirListing(QStringList &names, QVector<qint32> &sizes, const QString &folder)
{
    // Built from m_currentDirectory, which GetDirName sets, and the folder. absolutePath then
    // places anything still relative under m_serverDirectory.
    QString path = m_currentDirectory + folder;
    AddRemFwdSlash(path, 1);
    if (!m_connection)
        return fail(ErrNotConnected, QStringLiteral("clsFTP:PutFile"), kNotConnected);
    if (breaksCommand(path))
        return fail(ErrTransfer, QStringLiteral("clsFTP:GetDirListing"), QStringLiteral("Cannot list <%1>").arg(path));
    // The handle is freed right after the listing; the listing itself runs on the main connection.
    CURL *list = OpenListConnection();
    QList<FtpListingEntry> found;
    const bool listed = listDirectory(absolutePath(path), found);
    if (list)
        curl_easy_cleanup(list);
    if (!listed)
        return fail(ErrTransfer, QStringLiteral("clsFTP:GetDirListing"),
                    QStringLiteral("Cannot list <%1>\r\n").arg(path) + GetINETErrorMsg(lastInetError()));
    // An empty listing returns 1 and leaves names and sizes as the caller passed them; otherwise
    // both are replaced.
    if (found.isEmpty())
        return 1;
    names = QStringList();
    sizes = QVector<qint32>();
    for (const FtpListingEntry &e : found) {
        if (e.folder) {
            names.append(e.name + QLatin1Char('/'));
            sizes.append(0);
        } else {
            names.append(e.name);
            // Sizes keep only their low 32 bits. Example: 5368709120 (5 GiB) becomes 1073741824,
            // and 3000000000 becomes -1294967296.
            sizes.append(static_cast<qint32>(quint32(quint64(e.size) & 0xFFFFFFFFu)));
        }
    }
    return 1;
}

// ---- directories ----

qint32 FTP::CreateDirectory(const QString &path)
{
    const QString source = QStringLiteral("clsFTP:CreateDirectory");
    // The directory from PWD before any change; the loop descends from it, and the end returns to
    // it.
    const QString start = Directory();
    QString rest = path;
    // The current directory at the front is dropped only as whole components, so "/pub" does
    // not eat the front of "/public".
    if (rest.startsWith(start)
        && (start.endsWith(QLatin1Char('/')) || rest.size() == start.size() || rest[start.size()] == QLatin1Char('/'))) {
        rest = rest.mid(start.size());
        if (rest.startsWith(QLatin1Char('/')))
            rest = rest.mid(1);
    }
    if (!m_connection)
        return fail(ErrNotConnected, source, kNotConnected);
    const QStringList parts = rest.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.isEmpty()) {
            // A leading "/" starts at the root; empty components elsewhere name nothing.
            if (i == 0 && parts.size() > 1)
                ChangeDir(QStringLiteral("/"));
            continue;
        }
        if (breaksCommand(part))
            return fail(ErrCreateDirectory, source, QStringLiteral("Cannot CreateDirectory <%1> to FTP server").arg(part));
        QList<FtpListingEntry> entries;
        // The listing's result is not checked: a failed listing leaves entries empty, so the part
        // counts as absent and MKD is tried.
        listDirectory(m_serverDirectory, entries);
        const bool exists = std::any_of(entries.cbegin(), entries.cend(), [&](const FtpListingEntry &e) { return e.name == part; });
        if (!exists) {
            if (!quote({QStringLiteral("MKD ") + absolutePath(part)}))
                return fail(ErrCreateDirectory, source, QStringLiteral("Cannot CreateDirectory <%1> to FTP server").arg(part));
        }
        // Each part is entered so that the next one is created inside it. setDirectory throws when
        // the connection is gone.
        setDirectory(part);
    }
    setDirectory(start);
    return 1;
}
