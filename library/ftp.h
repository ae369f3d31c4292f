#pragma once
// The FTP client of the picture library link, over libcurl.
//
// One object holds a session (the "Internet handle", a libcurl share handle) and at most one FTP
// connection (a libcurl easy handle whose control connection stays open between calls), remembers
// the server, port, user and password, and offers upload, download, listing, renaming, deletion
// and directory creation.
//
// Results: the working members (Connect, Disconnect, GetFile, PutFile, GetDirListing, RenameFile,
// DeleteFile, CreateDirectory, AddRemSlash) catch every failure inside them and return 1 for
// success or the failure's number (0x800407D1 to 0x800407D9). The property setters HOST, Port,
// User, password and Directory throw FtpError to their caller instead. The last failure's number,
// source ("clsFTP:<member>") and description stay readable until the next failure.
//
// The server's current directory: every transfer names its file by an absolute path built from
// the directory the server reported last (libcurl never changes directory on its own here), so
// names given relative behave as relative to the server's current directory, which only
// Directory set / CreateDirectory change. Refused commands keep the control connection; one that
// was lost anyway is reopened by the next request and taken back to that directory.
//
// Modes: the main connection transfers in passive mode (this computer connects to the server for
// the data). A server that refuses passive mode (EPSV and PASV), or whose passive port cannot be
// reached, gets the same request again in active mode (the server connects back), and active mode
// for the rest of the object's life and of the upload run in progress (FTP::ModeMemory), never
// longer: where active mode cannot work (a firewall or NAT on this computer), one passing passive
// failure must not stop every later upload. A request that fails in active mode because the data
// connection could not be made forgets it and goes once more in passive mode. Passive first because a server that serves several computers at once
// can mix up its active-mode data connections: pyftpdlib, for one, lets a session that ends
// unregister the socket number of its finished active data connection, which by then may belong
// to another client's session, whose transfer or login then never goes on. A listing also
// prepares a second, passive connection but runs the listing itself on the main connection;
// libcurl connects lazily, so that second connection never reaches the network.
//
// Bounded waits: no call waits on a silent server for longer than the silence bound (15 s by
// default) at any stage: connecting and logging in, each reply, the server connecting back for
// data, and a transfer whose data stands still for that long. The member then fails with its
// own error. A slow transfer that keeps moving is never cut short, however long a large original
// takes: at the end of an upload the client waits while its queued data drains, and only then
// waits (bounded) for the server's closing reply.
//
// Texts sent to the server are the system's ANSI bytes (GBK). A name, host, user or password
// holding CR, LF or NUL never reaches the control connection: the member fails with its own error
// (so no text can smuggle another command to the server).
#include <QString>
#include <QStringList>
#include <QVector>

#include <curl/curl.h>

#include <optional>
#include <stdexcept>

// Reading what the server sends (no trust placed in it).
struct FtpListingEntry
{
    QString name;
    qint64 size = 0;
    bool folder = false;
};
namespace FtpReplies {
// MLSD lines (machineFacts) or "ls -l" lines (servers without MLSD); "." and ".." left out.
QList<FtpListingEntry> parseListing(const QByteArray &body, bool machineFacts);
// The directory a "257" reply names (a doubled quote stands for one), "" when it names none.
QString directoryOfPwdReply(const QByteArray &reply);
} // namespace FtpReplies

// A refusal of a property setter (or of 远程图片是否存在), carried to the caller.
class FtpError : public std::runtime_error
{
public:
    FtpError(qint32 number, QString source, QString description);
    qint32 number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }

private:
    qint32 m_number;
    QString m_source;
    QString m_description;
};

// The FTP client's error numbers: the error base 0x80040000 plus a code.
constexpr qint32 ftpErrorNumber(int code)
{
    return static_cast<qint32>(0x80040000u + unsigned(code));
}

class FTP
{
public:
    static constexpr qint32 ErrConnect = ftpErrorNumber(2001);          // 0x800407D1
    static constexpr qint32 ErrTransfer = ftpErrorNumber(2003);         // 0x800407D3 (PutFile, RenameFile, listing)
    static constexpr qint32 ErrDelete = ftpErrorNumber(2004);           // 0x800407D4
    static constexpr qint32 ErrNotConnected = ftpErrorNumber(2005);     // 0x800407D5
    static constexpr qint32 ErrGetFile = ftpErrorNumber(2006);          // 0x800407D6
    static constexpr qint32 ErrConnected = ftpErrorNumber(2007);        // 0x800407D7
    static constexpr qint32 ErrSession = ftpErrorNumber(2008);          // 0x800407D8
    static constexpr qint32 ErrCreateDirectory = ftpErrorNumber(2009);  // 0x800407D9
    // A failed directory change (ChangeDir) also uses ErrTransfer; its callers ignore it.

    // Transfer types (the values of the FTP_TRANSFER_TYPE_* flags): the type bits of the flags
    // (flags & 3) equal to 1 send TYPE A, anything else (0 and 2 among them) TYPE I.
    static constexpr qint32 FTP_TRANSFER_TYPE_ASCII = 1;
    static constexpr qint32 FTP_TRANSFER_TYPE_BINARY = 2;

    // The silence bound in seconds, read when a connection is made (tests shorten it).
    static constexpr int kSilenceSeconds = 15;
    static void setSilenceBound(int seconds);
    static int silenceBound();

    // While one exists (an upload run holds one), the servers on which passive mode failed get
    // active mode from their next connection on; the memory ends with the last of them.
    class ModeMemory
    {
    public:
        ModeMemory();
        ~ModeMemory();
        ModeMemory(const ModeMemory &) = delete;
        ModeMemory &operator=(const ModeMemory &) = delete;
    };

    FTP();
    ~FTP();
    FTP(const FTP &) = delete;
    FTP &operator=(const FTP &) = delete;

    // HTTP members (over HttpFetch::get, 3-4 s at most, events pumped while waiting).
    // True when the first character's ANSI code is 255, else when the text holds neither " 404 "
    // nor "错误". An empty fetch result throws FtpError (number 5, as an invalid argument would).
    bool 远程图片是否存在(const QString &address);
    // The body in the ANSI code page, "" when nothing came back in time.
    QString 获取远程网页源码(const QString &address);
    // An empty address is replaced by the check address (the database class's: setting
    // NetCheckUrl of section FTPSQLSZ, else "http://127.0.0.1/mm/line.txt"); True when the text
    // fetched is "True".
    bool 有没有联网(QString &address);
    QString 读取网络文件字符串(const QString &address);

    QString HOST() const { return m_host; }
    void setHOST(const QString &host);
    qint32 Port() const { return m_port; }
    void setPort(qint32 port);
    QString User() const { return m_user; }
    void setUser(const QString &user);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    // The server's current directory, "<Unknown>" when it cannot be read.
    QString Directory();
    // Changes the server's current directory; a failed change is silent. Throws when not connected.
    void setDirectory(const QString &directory);

    // Asks the server for its current directory: True exactly when it answers.
    bool IsConnected();
    // Empty texts and port 0 keep the stored values; a stored port 0 means 21. Outside 0..65535
    // no port is valid: ErrConnect.
    qint32 Connect(const QString &host = {}, qint32 port = 0, const QString &user = {}, const QString &password = {});
    // Closes everything, empties host, user, password and the remembered directory (port stays).
    qint32 Disconnect();
    // Downloads; an existing local file is replaced only when the whole file arrived.
    qint32 GetFile(const QString &remoteName, const QString &localName, qint32 transferType);
    // Uploads; an existing remote file is overwritten (see remoteFileExists).
    qint32 PutFile(const QString &localName, const QString &remoteName, qint32 transferType);
    // The last PutFile sent its STOR: whatever it then returned, the server may hold a file, whole
    // or partial, at that name.
    bool storeSent() const { return m_storeSent; }
    // Whether the server holds an entry (a file or a folder) at remoteName; nothing when that
    // cannot be told (no connection, no answer, an answer that says neither). Asked with MLST,
    // else SIZE, else (a server with neither) a listing of its folder (NLST, else LIST).
    std::optional<bool> remoteFileExists(const QString &remoteName);
    // Lists the remembered directory followed by folder: names (folders with "/" and size 0) and
    // the low 32 bits of the sizes. The arrays take exactly one element per entry; nothing found
    // leaves them as they were.
    qint32 GetDirListing(QStringList &names, QVector<qint32> &sizes, const QString &folder);
    qint32 RenameFile(const QString &existingName, const QString &newName);
    qint32 DeleteFile(const QString &remoteName);
    // Creates each missing component of path (split at "/"), then returns to the directory it
    // started in. A path beginning with the current directory is taken relative to it.
    qint32 CreateDirectory(const QString &path);
    // add = 1 appends "\" when missing, 0 removes one trailing "\".
    qint32 AddRemSlash(QString &path, qint32 add);

    qint32 lastErrorNumber() const { return m_lastErrorNumber; }
    QString lastErrorSource() const { return m_lastErrorSource; }
    QString lastErrorDescription() const { return m_lastErrorDescription; }
    // The server's last reply to the last request was a refusal (4xx or 5xx): the server is there
    // and said no, rather than silent, gone or unreachable.
    bool lastReplyRefused() const;
    // The server's last complete reply ("552 Quota exceeded."), "" when none came.
    QString lastReply() const;
    // The address the last Connect opened (or tried), without user and password.
    QString connectionUrl() const { return m_connectionUrl; }

private:
    friend class tst_FTP;

    struct Request;

    qint32 GetDirName(QString &directory);
    qint32 ChangeDir(const QString &directory);
    QString GetINETErrorMsg(int errorNumber) const;
    CURL *OpenListConnection();
    qint32 AddRemFwdSlash(QString &path, qint32 add);
    static QString StripNull(const QString &text);

    qint32 fail(qint32 number, const QString &source, const QString &description);
    [[noreturn]] void raise(qint32 number, const QString &source, const QString &description);
    // The server's last reply for a failure after the server answered, else "" (as WinInet's
    // extended-error text).
    int lastInetError() const;
    CURL *newHandle(bool passive);
    bool perform(CURL *handle, Request &request);
    // Runs one request on the object's multi handle, which keeps the control connection between
    // requests. The wait for the sockets is capped (kPollMs): libcurl 7.88 sets no timer for the
    // step from a passive reply to connecting the data connection, so its own wait would sit out a
    // whole second before every passive transfer.
    static constexpr long kPollMs = 20;
    CURLcode transfer(CURL *handle);
    // Sends commands on the main connection, each allowed to fail without closing it; their
    // replies one per command, or nothing when the server could not be reached.
    std::optional<QList<QByteArray>> sendCommands(const QStringList &commands);
    // sendCommands where every reply must be positive; the first refusal becomes the last reply.
    bool quote(const QStringList &commands);
    bool needsActiveMode() const;
    // Switches the main connection's data mode and remembers it for the run in progress.
    void setActiveMode(CURL *handle, bool active);
    // The last request on the main connection had to open a new control connection.
    bool reconnected() const;
    QString absolutePath(const QString &name) const;
    QByteArray urlFor(const QString &absolutePath) const;
    static size_t collectReply(char *data, size_t size, size_t count, void *user);
    bool listDirectory(const QString &absolutePath, QList<FtpListingEntry> &entries);
    void closeConnection();

    CURLSH *m_internet = nullptr;
    CURLM *m_multi = nullptr;
    CURL *m_connection = nullptr;
    QString m_host;
    qint32 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_currentDirectory;

    QString m_serverDirectory = QStringLiteral("/");
    bool m_activeMode = false;
    bool m_storeSent = false;
    QString m_connectionUrl;
    struct Replies
    {
        QByteArray current;    // lines of the reply being received
        QByteArray last;       // the last complete reply of the server
        bool answered = false; // a complete reply came during the current request
        QList<QByteArray> all; // every complete reply of the current request
    };
    Replies m_replies;
    qint32 m_lastErrorNumber = 0;
    QString m_lastErrorSource;
    QString m_lastErrorDescription;
};
