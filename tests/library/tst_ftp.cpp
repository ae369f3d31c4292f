/*
 * Tests the FTP client class against three servers: a real local FTP server started once for the
 * whole suite, a scripted fake server that misbehaves on purpose, and a Python HTTP server for the
 * web members. Each test builds its own FTP object and checks return codes, the recorded error
 * source and description, and then the files under the server root or the commands the server
 * recorded. The silence-bound tests lower the static bound to one second and set it back to
 * kSilenceSeconds afterwards, so the tests after them run with the default. All local files live
 * in one temporary directory that every test shares.
 */
#include "fakeftpserver.h"
#include "ftpserver.h"
#include "library/ftp.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds 10 fixed bytes plus 70000 generated ones, 70010 in all. The explicit length 10 keeps the
// embedded NUL, where a plain char pointer would stop. The generated byte for i = 300 is (2100 +
// 1) & 0xFF = 53.
QByteArray binaryBytes()
{
    // Line ends, NUL and high bytes: an ASCII transfer or a text conversion would show.
    QByteArray b("\xFF\xD8\xFF\xE0\r\n\n\r\0\x1A", 10);
    for (int i = 0; i < 70000; ++i)
        b.append(char((i * 7 + i / 256) & 0xFF));
    return b;
}

// Opening WriteOnly replaces earlier contents. The result is false when the open fails or when
// fewer bytes than given were written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing or unreadable file gives the marker text, not an empty array, so a comparison fails
// visibly and is never confused with an existing empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The TYPE command in force when the command named verb was sent.
QString typeBefore(const QStringList &commands, const QString &verb)
{
    // Walks the commands in order, remembering the latest TYPE. It returns that TYPE at the first
    // command that starts with the verb and a space. For {"TYPE A", "TYPE I", "STOR /x"} and
    // "STOR" the result is "TYPE I". With no TYPE before the verb the result is empty, and with no
    // such verb it is "<no STOR>".
    QString type;
    for (const QString &c : commands) {
        if (c.startsWith(QLatin1String("TYPE ")))
            type = c;
        if (c.startsWith(verb + QLatin1Char(' ')))
            return type;
    }
    return QStringLiteral("<no %1>").arg(verb);
}

} // namespace

// One private slot per behaviour, and the _data slots feed rows to their namesakes. The fixture
// shares one server and one local directory across all of them.
class tst_FTP : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void freshObject();
    void stripNull_data();
    void stripNull();
    void addRemSlash_data();
    void addRemSlash();
    void connectTwiceKeepsFirstConnection();
    void emptyArgumentsUseStoredValues();
    void portZeroMeansTwentyOne();
    void settersRefuseWhileConnected();
    void connectFailures_data();
    void connectFailures();
    void transferTypes_data();
    void transferTypes();
    void getFileOverwritesOnlyWhenComplete();
    void listing();
    void createDirectoryComponentByComponent();
    void directoryChanges();
    void renameAndDelete();
    void disconnectEmptiesValues();
    void lineBreaksNeverReachServer_data();
    void lineBreaksNeverReachServer();
    void listingLinesOfOtherServers();
    void httpMembers();
    void silentServersFailWithinBound_data();
    void silentServersFailWithinBound();
    void slowTransferThatMovesCompletes();
    void serverWithoutPassiveModeGetsActiveMode();
    void failedActiveModeIsForgotten();
    void uploadersAtOnceAllArrive();

private:
    // True only for the return code 1, which every member in these tests uses for success.
    bool connectTo(FTP &ftp);

    // Started once in initTestCase and stopped in cleanupTestCase. Tests read its files, its
    // command record and its sessions count.
    FtpServer m_server;
    QTemporaryDir m_local;
};

void tst_FTP::initTestCase()
{
    // A server that fails to start ends the whole run, with its error text in the message.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    QVERIFY(m_local.isValid());
}

void tst_FTP::cleanupTestCase()
{
    m_server.stop();
}

void tst_FTP::init()
{
    // Runs before every test function. Tests count commands such as MKD exactly, so they rely on
    // the record starting at the mark.
    m_server.mark();
}

bool tst_FTP::connectTo(FTP &ftp)
{
    // Uses the fixed credentials that FtpServer exposes, so a failure here points at the client,
    // not at the login data.
    return ftp.Connect("127.0.0.1", m_server.port(), FtpServer::User, FtpServer::Password) == 1;
}

void tst_FTP::freshObject()
{
    // Never connected: every member is refused with ErrNotConnected, and no session reaches the
    // server.
    FTP ftp;
    QVERIFY(!ftp.IsConnected());
    QCOMPARE(ftp.Directory(), QString("<Unknown>"));
    QCOMPARE(ftp.PutFile(m_local.filePath("x"), "x", 2), FTP::ErrNotConnected);
    // The same call again, compared with the literal, pins the numeric value that ErrNotConnected
    // returns.
    QCOMPARE(ftp.PutFile(m_local.filePath("x"), "x", 2), qint32(0x800407D5));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:PutFile"));
    QCOMPARE(ftp.lastErrorDescription(), QString("Cannot connect to FTP server"));
    QStringList names{"keep"};
    QVector<qint32> sizes{7};
    QCOMPARE(ftp.GetDirListing(names, sizes, ""), FTP::ErrNotConnected);
    // GetDirListing's refusal leaves the source of the earlier PutFile in place and leaves its
    // output lists as they were.
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:PutFile"));
    QCOMPARE(names, QStringList{"keep"});
    QCOMPARE(ftp.GetFile("x", m_local.filePath("x"), 2), FTP::ErrNotConnected);
    QCOMPARE(ftp.RenameFile("x", "y"), FTP::ErrNotConnected);
    QCOMPARE(ftp.DeleteFile("x"), FTP::ErrNotConnected);
    QCOMPARE(ftp.CreateDirectory("x"), FTP::ErrNotConnected);
    // CreateDirectory, unlike GetDirListing, records its own source.
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:CreateDirectory"));
    // The directory setter has no return code, so it reports the refusal by throwing FtpError.
    try {
        ftp.setDirectory("x");
        QFAIL("Directory set while disconnected must refuse");
    } catch (const FtpError &e) {
        QCOMPARE(e.number(), FTP::ErrNotConnected);
        QCOMPARE(e.source(), QString("clsFTP:Directory [Let]"));
    }
    // Disconnect without a connection still reports success.
    QCOMPARE(ftp.Disconnect(), 1);
    QCOMPARE(m_server.sessions(), 0);
}

void tst_FTP::stripNull_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // StripNull returns the text before the first NUL. With no NUL at all it returns an empty
    // string, so "abc" gives "", not "abc".
    QTest::newRow("no NUL") << "abc" << "";
    QTest::newRow("NUL in the middle") << QString("/pub").append(QChar(0)).append("junk") << "/pub";
    QTest::newRow("NUL first") << QString(QChar(0)) + "x" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_FTP::stripNull()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(FTP::StripNull(text), expected);
}

void tst_FTP::addRemSlash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("add");
    QTest::addColumn<QString>("expected");
    // With add 1 a missing trailing backslash is appended, and with 0 one trailing backslash is
    // removed. "a\\\\" in source, a followed by two backslashes, keeps one. Forward slashes are
    // never treated as separators.
    QTest::newRow("add") << "a\\b" << 1 << "a\\b\\";
    QTest::newRow("add present") << "a\\b\\" << 1 << "a\\b\\";
    QTest::newRow("add to empty") << "" << 1 << "\\";
    QTest::newRow("remove") << "a\\b\\" << 0 << "a\\b";
    QTest::newRow("remove absent") << "a\\b" << 0 << "a\\b";
    QTest::newRow("remove only one") << "a\\\\" << 0 << "a\\";
    QTest::newRow("forward slash untouched") << "a/" << 0 << "a/";
}

void tst_FTP::addRemSlash()
{
    QFETCH(QString, path);
    QFETCH(int, add);
    QFETCH(QString, expected);
    FTP ftp;
    // AddRemSlash edits the path in place and returns 1 in every row.
    QCOMPARE(ftp.AddRemSlash(path, add), 1);
    QCOMPARE(path, expected);
}

void tst_FTP::connectTwiceKeepsFirstConnection()
{
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QVERIFY(ftp.IsConnected());
    // A second Connect is refused with the already-connected code and opens no second session. The
    // upload that follows still goes over the first connection.
    QCOMPARE(ftp.Connect("127.0.0.1", m_server.port(), FtpServer::User, FtpServer::Password), qint32(0x800407D7));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:Connect"));
    QCOMPARE(ftp.lastErrorDescription(), QString("You are already connected to FTP Server 127.0.0.1"));
    QCOMPARE(m_server.sessions(), 1);
    const QString local = m_local.filePath("twice.bin");
    QVERIFY(writeFile(local, "first connection"));
    QCOMPARE(ftp.PutFile(local, "twice.bin", 2), 1);
    QCOMPARE(readFile(m_server.root() + "twice.bin"), QByteArray("first connection"));
    QCOMPARE(m_server.sessions(), 1);
}

void tst_FTP::emptyArgumentsUseStoredValues()
{
    FTP ftp;
    ftp.setHOST("127.0.0.1");
    ftp.setPort(m_server.port());
    ftp.setUser(FtpServer::User);
    ftp.setPassword(FtpServer::Password);
    // An empty host, user and password and a port of 0 take the values stored by the setters, and
    // connectionUrl is built from them with a trailing slash.
    QCOMPARE(ftp.Connect("", 0, "", ""), 1);
    QCOMPARE(ftp.HOST(), QString("127.0.0.1"));
    QCOMPARE(ftp.Port(), m_server.port());
    QCOMPARE(ftp.connectionUrl(), QString("ftp://127.0.0.1:%1/").arg(m_server.port()));
    QVERIFY(m_server.commands().contains(QString("USER %1").arg(FtpServer::User)));
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::portZeroMeansTwentyOne()
{
    {
        // When something answers on port 21, Connect could succeed there, so the test is skipped.
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", 21);
        if (probe.waitForConnected(500))
            QSKIP("something listens on port 21 here");
    }
    FTP ftp;
    // No port is stored in a fresh object, so port 0 falls back to 21 for the connection attempt
    // and the URL. Port() still reports the 0 it was given.
    QCOMPARE(ftp.Connect("127.0.0.1", 0, "u", "p"), FTP::ErrConnect);
    QCOMPARE(ftp.connectionUrl(), QString("ftp://127.0.0.1:21/"));
    QCOMPARE(ftp.Port(), 0);
    QVERIFY(!ftp.IsConnected());
}

void tst_FTP::settersRefuseWhileConnected()
{
    FTP ftp;
    QVERIFY(connectTo(ftp));
    // True only when the setter throws FtpError with the already-connected number, the given
    // source and the exact description. A setter that returns normally, or throws with other
    // details, counts as not refusing.
    const auto refuses = [&](const std::function<void()> &set, const QString &source) {
        try {
            set();
        } catch (const FtpError &e) {
            return e.number() == qint32(0x800407D7) && e.source() == source
                && e.description() == "Cannot change property while connected to FTP server";
        }
        return false;
    };
    QVERIFY(refuses([&] { ftp.setPort(2121); }, "clsFTP:Port [Let]"));
    // A refused setter leaves the value from the connection untouched, and the connection stays
    // open.
    QCOMPARE(ftp.Port(), m_server.port());
    QVERIFY(refuses([&] { ftp.setHOST("elsewhere"); }, "clsFTP:Host [Let]"));
    QCOMPARE(ftp.HOST(), QString("127.0.0.1"));
    QVERIFY(refuses([&] { ftp.setUser("other"); }, "clsFTP:User [Let]"));
    QCOMPARE(ftp.User(), QString(FtpServer::User));
    QVERIFY(refuses([&] { ftp.setPassword("other"); }, "clsFTP:Password [Let]"));
    QCOMPARE(ftp.password(), QString(FtpServer::Password));
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::connectFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("descriptionEnd");
    // A wrong password ends the description with the server's 530 reply after a blank line. In the
    // other rows nothing follows the parameters line, because no reply was read: the port is
    // closed, or the host text with a user part or a path is refused.
    QTest::newRow("wrong password") << "127.0.0.1" << false << "wrong" << "\r\n\r\n530 Authentication failed.";
    QTest::newRow("closed port") << "127.0.0.1" << true << FtpServer::Password << " Parameters\r\n";
    QTest::newRow("user part in host") << "x@127.0.0.1" << false << FtpServer::Password << " Parameters\r\n";
    QTest::newRow("path in host") << "127.0.0.1/etc" << false << FtpServer::Password << " Parameters\r\n";
}

void tst_FTP::connectFailures()
{
    QFETCH(QString, host);
    QFETCH(bool, closedPort);
    QFETCH(QString, password);
    QFETCH(QString, descriptionEnd);
    FTP ftp;
    // Either a port nothing listens on or the real server, which proves that the two host-text
    // rows fail on the text alone.
    const int port = closedPort ? FtpServer::closedPort() : m_server.port();
    QCOMPARE(ftp.Connect(host, port, FtpServer::User, password), qint32(0x800407D1));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:Connect"));
    const QString description = ftp.lastErrorDescription();
    QVERIFY2(description.startsWith(QString("Cannot connect to FTP server <%1> using User and Password Parameters\r\n").arg(host)),
             qPrintable(description));
    QVERIFY2(description.endsWith(descriptionEnd), qPrintable(description));
    QVERIFY(!ftp.IsConnected());
    // A failed Connect keeps the values it stored, so a second try can follow.
    QCOMPARE(ftp.HOST(), host);
}

void tst_FTP::transferTypes_data()
{
    // The type values are flags.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typeCommand");
    QTest::newRow("binary") << 2 << "TYPE I";
    QTest::newRow("ascii") << 1 << "TYPE A";
    // Only the type bits of the flags count; 0 (type unknown) transfers binary.
    QTest::newRow("unknown type") << 0 << "TYPE I";
    // An unrelated high bit beside the ASCII bit still selects ASCII.
    QTest::newRow("ascii among other flags") << (0x04000000 | 1) << "TYPE A";
}

void tst_FTP::transferTypes()
{
    QFETCH(int, type);
    QFETCH(QString, typeCommand);
    // 70010 bytes with line ends, NUL and high bytes. The bytes are compared only for binary,
    // since an ASCII transfer may convert line ends.
    const QByteArray bytes = binaryBytes();
    const QString name = QString("up%1.jpg").arg(type);
    QVERIFY(writeFile(m_local.filePath(name), bytes));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QCOMPARE(ftp.PutFile(m_local.filePath(name), name, type), 1);
    const QStringList sent = m_server.commands();
    // The TYPE that governs the STOR must be the one for the flag given, even when an earlier
    // transfer on the connection used another type.
    QCOMPARE(typeBefore(sent, "STOR"), typeCommand);
    // Remote names without a folder are stored under the current directory, which is "/" right
    // after login.
    QVERIFY2(sent.contains("STOR /" + name), qPrintable(sent.join(" | ")));
    // The main connection is passive: the server names its data port.
    QVERIFY2(sent.filter(QRegularExpression("^(EPSV|PASV)")).size() == 1
                 && sent.filter(QRegularExpression("^(EPRT|PORT) ")).isEmpty(),
             qPrintable(sent.join(" | ")));
    if (typeCommand == "TYPE I")
        QCOMPARE(readFile(m_server.root() + name), bytes);

    const QString back = m_local.filePath(name + ".back");
    // The download must send its own TYPE too, not inherit whatever the upload left in force.
    QCOMPARE(ftp.GetFile(name, back, type), 1);
    QCOMPARE(typeBefore(m_server.commands(), "RETR"), typeCommand);
    if (typeCommand == "TYPE I")
        QCOMPARE(readFile(back), bytes);
}

void tst_FTP::getFileOverwritesOnlyWhenComplete()
{
    // The local file is longer than the remote one, so a partial overwrite would leave old bytes
    // at the end.
    QVERIFY(writeFile(m_server.root() + "remote.txt", "new content"));
    const QString local = m_local.filePath("existing.txt");
    QVERIFY(writeFile(local, "old content that is longer"));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QCOMPARE(ftp.GetFile("remote.txt", local, 2), 1);
    QCOMPARE(readFile(local), QByteArray("new content"));
    // A missing remote file fails before the local file is touched: its content stays the one from
    // the earlier download.
    QCOMPARE(ftp.GetFile("missing.txt", local, 2), qint32(0x800407D6));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:GetFile"));
    QCOMPARE(ftp.lastErrorDescription(), QString("Cannot get file <missing.txt> from FTP server"));
    QCOMPARE(readFile(local), QByteArray("new content"));
    // A local path that cannot be written.
    QCOMPARE(ftp.GetFile("remote.txt", local + "/below-a-file", 2), FTP::ErrGetFile);
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::listing()
{
    // Two folders, one of them empty, and two files, one of them zero bytes long, and a file
    // inside a folder name with a space.
    const QString dir = m_server.root() + "listing/";
    QVERIFY(QDir().mkpath(dir + "folder one"));
    QVERIFY(QDir().mkpath(dir + "empty"));
    QVERIFY(writeFile(dir + "a.jpg", QByteArray(1234, 'a')));
    QVERIFY(writeFile(dir + "b c.jpg", QByteArray()));
    QVERIFY(writeFile(dir + "folder one/inner.jpg", "xy"));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QCOMPARE(ftp.Directory(), QString("/"));

    // The six old entries are replaced by the four found, not appended to. Folders carry a
    // trailing slash and size 0. A map is compared, because the listing order is not fixed.
    QStringList names{"old1", "old2", "old3", "old4", "old5", "old6"};
    QVector<qint32> sizes(6, 99);
    QCOMPARE(ftp.GetDirListing(names, sizes, "listing"), 1);
    QCOMPARE(names.size(), 4);
    QCOMPARE(sizes.size(), 4);
    QMap<QString, qint32> got;
    for (int i = 0; i < names.size(); ++i)
        got.insert(names[i], sizes[i]);
    const QMap<QString, qint32> expected{{"a.jpg", 1234}, {"b c.jpg", 0}, {"folder one/", 0}, {"empty/", 0}};
    QCOMPARE(got, expected);

    // An empty folder returns 1 and leaves both lists exactly as they were, so an empty folder is
    // not signalled by cleared lists.
    names = QStringList{"untouched"};
    sizes = {5};
    QCOMPARE(ftp.GetDirListing(names, sizes, "listing/empty"), 1);
    QCOMPARE(names, QStringList{"untouched"});
    QCOMPARE(sizes, QVector<qint32>{5});

    // A folder the server cannot list is a failure, not an empty folder.
    QCOMPARE(ftp.GetDirListing(names, sizes, "listing/missing"), FTP::ErrTransfer);
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:GetDirListing"));
    QCOMPARE(names, QStringList{"untouched"});

    // A trailing slash on the folder path is accepted.
    QCOMPARE(ftp.GetDirListing(names, sizes, "listing/folder one/"), 1);
    QCOMPARE(names, QStringList{"inner.jpg"});
    QCOMPARE(sizes, QVector<qint32>{2});
    // The listing runs on the main connection, in passive mode.
    const QStringList sent = m_server.commands();
    // Four listing calls, the failed one included, each send MLSD on the one session.
    QVERIFY2(sent.filter(QRegularExpression("^MLSD ")).size() >= 4, qPrintable(sent.join(" | ")));
    QVERIFY2(sent.filter(QRegularExpression("^(EPRT|PORT) ")).isEmpty(), qPrintable(sent.join(" | ")));
    QCOMPARE(m_server.sessions(), 1);
}

void tst_FTP::createDirectoryComponentByComponent()
{
    // Only "a" exists beforehand, so MKD is expected exactly for the two missing components, each
    // as a full path from the root. The current directory is unchanged afterwards.
    QVERIFY(QDir().mkpath(m_server.root() + "a"));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QCOMPARE(ftp.CreateDirectory("a/b/c"), 1);
    QVERIFY(QFileInfo(m_server.root() + "a/b/c").isDir());
    QCOMPARE(ftp.Directory(), QString("/"));
    const QStringList made = m_server.commands().filter(QRegularExpression("^MKD "));
    QCOMPARE(made, (QStringList{"MKD /a/b", "MKD /a/b/c"}));

    // A path that begins with the current directory is taken relative to it, whole components only.
    QVERIFY(QDir().mkpath(m_server.root() + "pub"));
    // In /pub, "/pub/x/y" is taken relative to /pub and creates /pub/x/y. "/public/z" shares only
    // letters with "pub", not a whole component, so it is created at the root.
    ftp.setDirectory("pub");
    QCOMPARE(ftp.Directory(), QString("/pub"));
    QCOMPARE(ftp.CreateDirectory("/pub/x/y"), 1);
    QVERIFY(QFileInfo(m_server.root() + "pub/x/y").isDir());
    QCOMPARE(ftp.CreateDirectory("/public/z"), 1);
    QVERIFY(QFileInfo(m_server.root() + "public/z").isDir());
    QCOMPARE(ftp.Directory(), QString("/pub"));

    // A component the server refuses to create.
    const QString tooLong(300, 'x');
    QCOMPARE(ftp.CreateDirectory("made/" + tooLong + "/never"), qint32(0x800407D9));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:CreateDirectory"));
    QCOMPARE(ftp.lastErrorDescription(), QString("Cannot CreateDirectory <%1> to FTP server").arg(tooLong));
    // Components created before the refused one stay on the server.
    QVERIFY(QFileInfo(m_server.root() + "pub/made").isDir());
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::directoryChanges()
{
    QVERIFY(QDir().mkpath(m_server.root() + "dirs/inner"));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    ftp.setDirectory("dirs");
    QVERIFY2(ftp.Directory() == "/dirs", qPrintable(m_server.commands().join(" | ")));
    // A missing folder leaves the directory as it was, without an exception or a new session.
    ftp.setDirectory("does-not-exist");   // silent
    QCOMPARE(ftp.Directory(), QString("/dirs"));
    QCOMPARE(m_server.sessions(), 1);
    const QString local = m_local.filePath("rel.bin");
    QVERIFY(writeFile(local, "relative"));
    // A relative remote path is resolved against the current directory /dirs.
    QCOMPARE(ftp.PutFile(local, "inner/rel.bin", 2), 1);
    QCOMPARE(readFile(m_server.root() + "dirs/inner/rel.bin"), QByteArray("relative"));
    // A refused upload may cost the control connection; the directory survives it.
    QCOMPARE(ftp.PutFile(local, "missing/x.bin", 2), FTP::ErrTransfer);
    QCOMPARE(ftp.Directory(), QString("/dirs"));
    // A server restart loses the control connection: the next query opens a new one and goes
    // back to the directory the client was in.
    QVERIFY2(m_server.restart(), qPrintable(m_server.error()));
    QVERIFY(ftp.IsConnected());
    QCOMPARE(ftp.Directory(), QString("/dirs"));
    // A leading slash makes the remote path absolute, independent of the current directory.
    QCOMPARE(ftp.PutFile(local, "/top.bin", 2), 1);
    QCOMPARE(readFile(m_server.root() + "top.bin"), QByteArray("relative"));
    // A trailing backslash is accepted and dropped from the stored directory.
    ftp.setDirectory("inner\\");
    QCOMPARE(ftp.Directory(), QString("/dirs/inner"));
    QStringList names;
    QVector<qint32> sizes;
    // An empty path lists the current directory.
    QCOMPARE(ftp.GetDirListing(names, sizes, ""), 1);
    QCOMPARE(names, QStringList{"rel.bin"});
}

void tst_FTP::renameAndDelete()
{
    QVERIFY(writeFile(m_server.root() + "old.jpg", "pic"));
    FTP ftp;
    QVERIFY(connectTo(ftp));
    QCOMPARE(ftp.RenameFile("old.jpg", "new.jpg"), 1);
    QVERIFY(!QFile::exists(m_server.root() + "old.jpg"));
    QCOMPARE(readFile(m_server.root() + "new.jpg"), QByteArray("pic"));

    // Renaming a file that no longer exists fails, and the description carries the server's 550
    // reply after a blank line.
    QCOMPARE(ftp.RenameFile("old.jpg", "other.jpg"), qint32(0x800407D3));
    QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:RenameFile"));
    QVERIFY2(ftp.lastErrorDescription().startsWith("Cannot rename file <old.jpg>\r\n\r\n550 "),
             qPrintable(ftp.lastErrorDescription()));

    QCOMPARE(ftp.DeleteFile("new.jpg"), 1);
    QVERIFY(!QFile::exists(m_server.root() + "new.jpg"));
    // A second delete of the same file fails. Its description holds only the client text, without
    // a server reply.
    QCOMPARE(ftp.DeleteFile("new.jpg"), qint32(0x800407D4));
    QCOMPARE(ftp.lastErrorDescription(), QString("Cannot delete file <new.jpg> from FTP server"));

    // A failed upload names the remote file and the server's reply.
    const QString local = m_local.filePath("r.bin");
    QVERIFY(writeFile(local, "x"));
    // The upload into a missing remote folder pins this wording, the remote name and the 550
    // reply.
    QCOMPARE(ftp.PutFile(local, "no/such/folder/r.bin", 2), qint32(0x800407D3));
    QVERIFY2(ftp.lastErrorDescription().startsWith("Cannot get file <no/such/folder/r.bin> from FTP server\r\n\r\n550 "),
             qPrintable(ftp.lastErrorDescription()));
    // A local file that does not exist fails with ErrTransfer and keeps the connection open.
    QCOMPARE(ftp.PutFile(m_local.filePath("no-such-local"), "r.bin", 2), FTP::ErrTransfer);
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::disconnectEmptiesValues()
{
    FTP ftp;
    QVERIFY(connectTo(ftp));
    // Disconnect clears host, user and password but keeps the port. Connect with port 0 then
    // reuses that kept port.
    QCOMPARE(ftp.Disconnect(), 1);
    QVERIFY(!ftp.IsConnected());
    QCOMPARE(ftp.HOST(), QString());
    QCOMPARE(ftp.User(), QString());
    QCOMPARE(ftp.password(), QString());
    QCOMPARE(ftp.Port(), m_server.port());
    ftp.setPort(m_server.port());   // allowed again
    QCOMPARE(ftp.Connect("127.0.0.1", 0, FtpServer::User, FtpServer::Password), 1);
    QVERIFY(ftp.IsConnected());
}

void tst_FTP::lineBreaksNeverReachServer_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("injected");
    QTest::addColumn<qint32>("expected");
    // Each row puts CR, LF, CR LF or NUL into one argument. The text after the break would form a
    // separate command deleting keep.txt if it reached the server unsplit.
    const QString crlf = "x\r\nDELE keep.txt";
    QTest::newRow("PutFile CR LF") << "PutFile" << crlf << FTP::ErrTransfer;
    QTest::newRow("PutFile LF") << "PutFile" << "x\nDELE keep.txt" << FTP::ErrTransfer;
    QTest::newRow("PutFile CR") << "PutFile" << "x\rDELE keep.txt" << FTP::ErrTransfer;
    QTest::newRow("GetFile") << "GetFile" << crlf << FTP::ErrGetFile;
    QTest::newRow("RenameFile old") << "RenameFile" << crlf << FTP::ErrTransfer;
    QTest::newRow("RenameFile new") << "RenameFile2" << crlf << FTP::ErrTransfer;
    QTest::newRow("DeleteFile") << "DeleteFile" << crlf << FTP::ErrDelete;
    QTest::newRow("CreateDirectory") << "CreateDirectory" << crlf << FTP::ErrCreateDirectory;
    QTest::newRow("GetDirListing") << "GetDirListing" << crlf << FTP::ErrTransfer;
    // The directory setter returns nothing, so its row expects 1, which the test sets after
    // checking that the directory stayed "/".
    QTest::newRow("Directory set") << "Directory" << crlf << qint32(1);
    QTest::newRow("Connect user") << "ConnectUser" << crlf << FTP::ErrConnect;
    QTest::newRow("Connect password") << "ConnectPassword" << crlf << FTP::ErrConnect;
    QTest::newRow("Connect host") << "ConnectHost" << "127.0.0.1\r\nDELE keep.txt" << FTP::ErrConnect;
    QTest::newRow("PutFile NUL") << "PutFile" << QString("x") + QChar(0) + "y" << FTP::ErrTransfer;
}

void tst_FTP::lineBreaksNeverReachServer()
{
    QFETCH(QString, member);
    QFETCH(QString, injected);
    QFETCH(qint32, expected);
    QVERIFY(writeFile(m_server.root() + "keep.txt", "keep"));
    const QString local = m_local.filePath("inject.bin");
    QVERIFY(writeFile(local, "i"));
    FTP ftp;
    qint32 result = 0;
    // Connect rows put the text into the host, user or password. All other rows first log in
    // normally, then pass it to one member.
    if (member.startsWith("Connect")) {
        const bool host = member == "ConnectHost";
        result = ftp.Connect(host ? injected : "127.0.0.1", m_server.port(), member == "ConnectUser" ? injected : FtpServer::User,
                             member == "ConnectPassword" ? injected : FtpServer::Password);
    } else {
        QVERIFY(connectTo(ftp));
        QStringList names;
        QVector<qint32> sizes;
        if (member == "PutFile")
            result = ftp.PutFile(local, injected, 2);
        else if (member == "GetFile")
            result = ftp.GetFile(injected, local, 2);
        else if (member == "RenameFile")
            result = ftp.RenameFile(injected, "y");
        else if (member == "RenameFile2")
            result = ftp.RenameFile("keep.txt", injected);
        else if (member == "DeleteFile")
            result = ftp.DeleteFile(injected);
        else if (member == "CreateDirectory")
            result = ftp.CreateDirectory(injected);
        else if (member == "GetDirListing")
            result = ftp.GetDirListing(names, sizes, injected);
        else if (member == "Directory") {
            ftp.setDirectory(injected);   // a failed change is silent
            QCOMPARE(ftp.Directory(), QString("/"));
            result = 1;
        }
    }
    QCOMPARE(result, expected);
    // The file must survive, and the server's record must hold neither DELE nor keep.txt, which
    // proves no part of the argument was sent.
    QVERIFY(QFile::exists(m_server.root() + "keep.txt"));
    const QStringList sent = m_server.commands();
    QVERIFY2(sent.filter("DELE").isEmpty() && sent.filter("keep.txt").isEmpty(), qPrintable(sent.join(" | ")));
}

void tst_FTP::listingLinesOfOtherServers()
{
    // Flattens each entry to name|size|dir-or-file so a whole listing compares as one string list.
    const auto flat = [](const QList<FtpListingEntry> &entries) {
        QStringList out;
        for (const FtpListingEntry &e : entries)
            out << QString("%1|%2|%3").arg(e.name).arg(e.size).arg(e.folder ? "dir" : "file");
        return out;
    };
    // Servers without MLSD answer LIST in the "ls -l" form.
    const QByteArray list = "total 12\r\n"
                            "drwxr-xr-x    2 ftp      ftp          4096 Jan 01 10:00 pics\r\n"
                            "-rw-r--r--    1 ftp      ftp      5000000000 Feb 02  2025 big file.tif\r\n"
                            "lrwxrwxrwx    1 ftp      ftp             7 Mar 03 11:00 link -> target\r\n"
                            "drwxr-xr-x    2 ftp      ftp          4096 Jan 01 10:00 .\r\n"
                            "-rw-r--r--    1 ftp      ftp             5 Jan 01 10:00 \r\n"   // no name
                            "garbage\r\n";
    // Dropped: the total line, the "." entry, the line without a name and the garbage line. The
    // symlink keeps only "link" as a file of 7 bytes. The 5000000000 size survives, so the size is
    // wider than 32 bits, and names keep inner spaces.
    QCOMPARE(flat(FtpReplies::parseListing(list, false)),
             (QStringList{"pics|4096|dir", "big file.tif|5000000000|file", "link|7|file"}));
    const QByteArray mlsd = "type=cdir;perm=el; /x\r\ntype=pdir; ..\r\nType=Dir;Modify=1; a b\r\n"
                            "type=file;size=3; ;odd name\r\nnofacts\r\n";
    // cdir, pdir and factless lines are dropped. Fact names match in any case, as "Type=Dir"
    // shows, and a missing size gives 0. The name is everything after the first space, so it may
    // start with ';'.
    QCOMPARE(flat(FtpReplies::parseListing(mlsd, true)), (QStringList{"a b|0|dir", ";odd name|3|file"}));

    // Doubled quotes inside the quoted path become single quotes. An unterminated quote or a reply
    // other than 257 gives an empty string.
    QCOMPARE(FtpReplies::directoryOfPwdReply("257 \"/a \"\"q\"\" b\" is current"), QString("/a \"q\" b"));
    QCOMPARE(FtpReplies::directoryOfPwdReply("257 \"/unterminated"), QString());
    QCOMPARE(FtpReplies::directoryOfPwdReply("550 \"/x\""), QString());
}

void tst_FTP::httpMembers()
{
    QTemporaryDir web;
    // The first bytes are followed by the text " 404 ", yet the file still counts as present
    // below.
    QVERIFY(writeFile(web.filePath("pic.jpg"), QByteArray("\xFF\xD8\xFF\xE0 404 ", 9)));
    QVERIFY(writeFile(web.filePath("yes.txt"), "True"));
    QVERIFY(writeFile(web.filePath("err.txt"), "\xB4\xED\xCE\xF3 page"));   // "错误" in GBK
    QVERIFY(writeFile(web.filePath("empty.txt"), ""));
    // closedPort supplies a port nothing listens on, which the HTTP server then takes.
    const int port = FtpServer::closedPort();
    QProcess server;
    server.setWorkingDirectory(web.path());
    server.start("/usr/bin/python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
    QVERIFY(server.waitForStarted());
    // Polls for up to 10 s until the server accepts connections, since the process can start
    // before it listens.
    QTRY_VERIFY_WITH_TIMEOUT(([port] {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", quint16(port));
        return s.waitForConnected(200);
    })(), 10000);
    const QString base = QString("http://127.0.0.1:%1/").arg(port);
    FTP ftp;
    QVERIFY(ftp.远程图片是否存在(base + "pic.jpg"));
    QVERIFY(!ftp.远程图片是否存在(base + "missing.jpg"));   // the error page says "404"
    QVERIFY(!ftp.远程图片是否存在(base + "err.txt"));
    QVERIFY(ftp.远程图片是否存在(base + "yes.txt"));
    // An empty body throws FtpError instead of returning false.
    QVERIFY_THROWS_EXCEPTION(FtpError, ftp.远程图片是否存在(base + "empty.txt"));
    // The GBK bytes come back decoded as Unicode text.
    QCOMPARE(ftp.获取远程网页源码(base + "err.txt"), QString("错误 page"));
    QCOMPARE(ftp.读取网络文件字符串(base + "yes.txt"), QString("True"));
    QString address = base + "yes.txt";
    QVERIFY(ftp.有没有联网(address));
    address = base + "err.txt";
    QVERIFY(!ftp.有没有联网(address));
    // An empty address takes the check address from the settings.
    QTemporaryDir settings;
    // A fresh settings folder keeps the stored address out of any real settings. It is set back to
    // empty afterwards.
    platform::setSettingsFolder(settings.path());
    platform::SaveSetting("FTPSQLSZ", "NetCheckUrl", base + "yes.txt");
    address.clear();
    // The address argument is filled in with the stored NetCheckUrl value.
    QVERIFY(ftp.有没有联网(address));
    QCOMPARE(address, base + "yes.txt");
    platform::setSettingsFolder({});
    server.kill();
    server.waitForFinished();
}

void tst_FTP::silentServersFailWithinBound_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("silentAt");
    QTest::addColumn<QString>("failingStep");
    QTest::addColumn<int>("fileSize");
    using Mode = FakeFtpServer::Mode;
    const int small = 100 * 1024;
    // Larger than what the sockets on both sides can hold, so a server that stops reading stalls it.
    const int large = 12 * 1024 * 1024;
    // Each row names the fake server's behaviour, the command it goes silent at, if any, and the
    // member expected to give up.
    QTest::newRow("no greeting") << int(Mode::NoGreeting) << QByteArray() << "Connect" << small;
    QTest::newRow("silent at the password") << int(Mode::SilentAt) << QByteArray("PASS") << "Connect" << small;
    QTest::newRow("silent at the directory query") << int(Mode::SilentAt) << QByteArray("PWD") << "Connect" << small;
    // This row expects EPRT to be sent: the client is in active mode at this step.
    QTest::newRow("silent at the data port") << int(Mode::SilentAt) << QByteArray("EPRT") << "PutFile" << small;
    QTest::newRow("silent at the upload") << int(Mode::SilentAt) << QByteArray("STOR") << "PutFile" << small;
    QTest::newRow("never connects back") << int(Mode::NoConnectBack) << QByteArray() << "PutFile" << small;
    QTest::newRow("stops reading a large file") << int(Mode::StallData) << QByteArray() << "PutFile" << large;
    QTest::newRow("stops reading a small file") << int(Mode::StallData) << QByteArray() << "PutFile" << small;
}

void tst_FTP::silentServersFailWithinBound()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, silentAt);
    QFETCH(QString, failingStep);
    QFETCH(int, fileSize);
    FakeFtpServer server(FakeFtpServer::Mode(mode), silentAt);
    QVERIFY(server.start());
    const QString local = m_local.filePath("silent.bin");
    QVERIFY(writeFile(local, QByteArray(fileSize, 'x')));
    // One second instead of the default, so each row takes a few seconds at most.
    FTP::setSilenceBound(1);
    QElapsedTimer timer;
    timer.start();
    qint32 result = 1;
    {
        FTP ftp;
        const qint32 connected = ftp.Connect("127.0.0.1", server.port(), "photo", "pw");
        if (failingStep == "Connect") {
            result = connected;
            QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:Connect"));
        } else {
            QCOMPARE(connected, 1);
            result = ftp.PutFile(local, "silent.bin", FTP::FTP_TRANSFER_TYPE_BINARY);
            QCOMPARE(ftp.lastErrorSource(), QString("clsFTP:PutFile"));
        }
    } // the object's end closes the connection: bounded too
    const qint64 elapsed = timer.elapsed();
    FTP::setSilenceBound(FTP::kSilenceSeconds);
    qInfo("silence bound 1 s: %s gave up after %lld ms", qPrintable(failingStep), elapsed);
    QCOMPARE(result, failingStep == "Connect" ? FTP::ErrConnect : FTP::ErrTransfer);
    QVERIFY(elapsed < 10000); // far below the default bound: the bound set here ended the wait
    // The server must have received the command it went silent at, which shows that the wait
    // happened at that step and not earlier.
    if (!silentAt.isEmpty())
        QVERIFY(server.commands().join(' ').contains(QString::fromLatin1(silentAt)));
}

void tst_FTP::slowTransferThatMovesCompletes()
{
    // A server that takes an upload slowly but steadily, for longer than the silence bound.
    FakeFtpServer server(FakeFtpServer::Mode::SlowData);
    QVERIFY(server.start());
    const QByteArray bytes(2 * 1024 * 1024, 'y');
    const QString local = m_local.filePath("slow.bin");
    QVERIFY(writeFile(local, bytes));
    // The upload takes longer than one second but never stops moving, so the bound applies to
    // silence, not to total time.
    FTP::setSilenceBound(1);
    QElapsedTimer timer;
    timer.start();
    FTP ftp;
    QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
    const qint32 result = ftp.PutFile(local, "slow.bin", FTP::FTP_TRANSFER_TYPE_BINARY);
    const qint64 elapsed = timer.elapsed();
    FTP::setSilenceBound(FTP::kSilenceSeconds);
    qInfo("silence bound 1 s: a slow upload of %lld bytes completed in %lld ms", qint64(bytes.size()), elapsed);
    QCOMPARE(result, 1);
    QCOMPARE(server.bytesStored(), qint64(bytes.size()));
    // Over one second proves the upload really outlasted the bound.
    QVERIFY(elapsed > 1000);
}

void tst_FTP::serverWithoutPassiveModeGetsActiveMode()
{
    // This server refuses EPSV and PASV and connects back for the data.
    FakeFtpServer server(FakeFtpServer::Mode::SlowData);
    QVERIFY(server.start());
    const QByteArray bytes(70 * 1024, 'z');
    const QString local = m_local.filePath("active.bin");
    QVERIFY(writeFile(local, bytes));
    const QRegularExpression passive("^(EPSV|PASV)"), active("^(EPRT|PORT) ");
    qsizetype before = 0;
    // Returns the commands recorded since its last call and moves the start forward, so each block
    // is checked on its own commands alone.
    const auto sentSince = [&] {
        const QStringList all = server.commands();
        const QStringList sent = all.mid(before);
        before = all.size();
        return sent;
    };
    {
        // The memory lasts as long as this object. Within it, the first connection tries passive
        // mode, falls back and sends exactly one active-mode command.
        const FTP::ModeMemory run; // one upload run
        {
            FTP ftp;
            QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
            QCOMPARE(ftp.PutFile(local, "a1.bin", FTP::FTP_TRANSFER_TYPE_BINARY), 1);
        }
        QCOMPARE(server.bytesStored(), qint64(bytes.size()));
        QStringList sent = sentSince();
        QVERIFY2(sent.filter(passive).size() >= 1 && sent.filter(active).size() == 1, qPrintable(sent.join(" | ")));
        // The next connection of the same run goes straight to active mode.
        {
            FTP ftp;
            QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
            QCOMPARE(ftp.PutFile(local, "a2.bin", FTP::FTP_TRANSFER_TYPE_BINARY), 1);
        }
        QCOMPARE(server.bytesStored(), 2 * qint64(bytes.size()));
        sent = sentSince();
        // The second connection in the run sends no EPSV or PASV at all.
        QVERIFY2(sent.filter(passive).isEmpty() && sent.filter(active).size() == 1, qPrintable(sent.join(" | ")));
    }
    // After the run nothing is remembered: passive mode first again.
    {
        FTP ftp;
        QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
        QCOMPARE(ftp.PutFile(local, "a3.bin", FTP::FTP_TRANSFER_TYPE_BINARY), 1);
    }
    QCOMPARE(server.bytesStored(), 3 * qint64(bytes.size()));
    const QStringList sent = sentSince();
    // With the run object destroyed, passive mode is tried first again.
    QVERIFY2(sent.filter(passive).size() >= 1, qPrintable(sent.join(" | ")));
}

void tst_FTP::failedActiveModeIsForgotten()
{
    // Passive mode is refused and the server never connects back either (as where a firewall on
    // this computer stops it): active mode fails, and the next upload of the run tries passive
    // mode again instead of standing on active mode.
    FakeFtpServer server(FakeFtpServer::Mode::NoConnectBack);
    QVERIFY(server.start());
    const QString local = m_local.filePath("forgotten.bin");
    QVERIFY(writeFile(local, QByteArray(1000, 'f')));
    FTP::setSilenceBound(1);
    const FTP::ModeMemory run;
    const QRegularExpression passive("^(EPSV|PASV)"), active("^(EPRT|PORT) ");
    {
        FTP ftp;
        QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
        QCOMPARE(ftp.PutFile(local, "f1.bin", FTP::FTP_TRANSFER_TYPE_BINARY), FTP::ErrTransfer);
        // Even though no data arrived, the test requires storeSent() to be true after the failed
        // upload.
        QVERIFY(ftp.storeSent());
    }
    // The count taken after the first connection, so the check below sees only the second
    // connection's commands.
    const qsizetype before = server.commands().size();
    QStringList sent = server.commands();
    QVERIFY2(sent.filter(passive).size() >= 1 && sent.filter(active).size() == 1, qPrintable(sent.join(" | ")));
    {
        FTP ftp;
        QCOMPARE(ftp.Connect("127.0.0.1", server.port(), "photo", "pw"), 1);
        ftp.PutFile(local, "f2.bin", FTP::FTP_TRANSFER_TYPE_BINARY);
    }
    FTP::setSilenceBound(FTP::kSilenceSeconds);
    sent = server.commands().mid(before);
    // Passive mode first, as on a first connection.
    QVERIFY2(sent.indexOf(passive) >= 0 && (sent.indexOf(active) < 0 || sent.indexOf(passive) < sent.indexOf(active)),
             qPrintable(sent.join(" | ")));
}

void tst_FTP::uploadersAtOnceAllArrive()
{
    // Four programs publishing to one pyftpdlib at the same time, a connection per picture as the
    // publishing makes them. In active mode pyftpdlib lets an ending session unregister a socket
    // number that another session's data or control connection has taken meanwhile, and that
    // upload or login then stands still until the silence bound ends it.
    QVERIFY(QDir().mkpath(m_server.root() + "atonce"));
    // Four threads times 80 connections: 320 logins and uploads against the one server.
    constexpr int kUploaders = 4;
    constexpr int kPictures = 80;
    QList<QByteArray> contents;
    for (int u = 0; u < kUploaders; ++u) {
        // Each uploader's file differs in both length and fill byte, so a file stored under the
        // wrong name or mixed with another shows.
        contents << QByteArray(120 * 1024 + u, char('a' + u));
        QVERIFY(writeFile(m_local.filePath(QString("atonce%1.jpg").arg(u)), contents.last()));
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> uploaders;
    for (int u = 0; u < kUploaders; ++u) {
        // Each iteration builds, connects and destroys its own FTP object, as one connection per
        // picture. A failed login or upload is counted, not asserted, because QCOMPARE cannot run
        // off the main thread.
        uploaders.emplace_back([&, u] {
            const QString local = m_local.filePath(QString("atonce%1.jpg").arg(u));
            for (int i = 0; i < kPictures; ++i) {
                FTP ftp;
                ftp.Connect("127.0.0.1", m_server.port(), FtpServer::User, FtpServer::Password);
                if (!ftp.IsConnected()
                    || ftp.PutFile(local, QString("atonce/%1_%2.jpg").arg(u).arg(i), FTP::FTP_TRANSFER_TYPE_BINARY) != 1)
                    ++failed;
            }
        });
    }
    for (std::thread &t : uploaders)
        t.join();
    // No failures, and then every one of the 320 files must hold exactly its uploader's bytes.
    QCOMPARE(failed.load(), 0);
    for (int u = 0; u < kUploaders; ++u)
        for (int i = 0; i < kPictures; ++i)
            QCOMPARE(readFile(m_server.root() + QString("atonce/%1_%2.jpg").arg(u).arg(i)), contents.at(u));
}

// Runs without a GUI application. The moc include is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(tst_FTP)
#include "tst_ftp.moc"
