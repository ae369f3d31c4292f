// Writing a file whole or not at all: what lies at the target name decides, the mode of a
// replaced file is kept, and nothing of our own is left after a failure or a discard.
#include "platform/atomicfile.h"
#include "../common/interposedcalls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Placement;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The MD5 of the file open as fd, read from its start.
std::optional<QByteArray> md5Of(int fd)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return h.result();
        h.addData(QByteArrayView(buf, n));
        at += n;
    }
}

QByteArray md5(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5); }

// Which of the file-system calls the writer relies on are refused for one test, as FAT and exFAT
// through FUSE refuse them: EINVAL from renameat2's flags, EPERM from a hard link.
struct Calls
{
    explicit Calls(const QString &which)
    {
        if (which == "no exchange" || which == "FAT")
            interposed::refuse(interposed::Call::Exchange, EINVAL);
        if (which == "FAT")
            interposed::refuseAsFat();
        if (which == "no flags, links")
            interposed::refuse(interposed::Call::NoReplace, ENOSYS);
    }
    ~Calls() { interposed::reset(); }
};

bool anyCall(const interposed::Made &) { return true; }

const char *const kCalls[] = {"all", "no exchange", "no flags, links", "FAT"};

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A writer in a process of its own, stopped half way through its file: its hidden file exists
// and is being written. kill() ends it as kill -9 would; finish() lets it commit.
class ChildWriter
{
public:
    explicit ChildWriter(const QString &path)
    {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            platform::AtomicFile f(path, Placement::Replace);
            if (!f.create() || f.write("partial", 7) != 7)
                ::_exit(1);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
                ::_exit(2);
            ::_exit(f.commit() ? 0 : 3);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char c = 0;
        m_started = m_pid > 0 && ::read(ready[0], &c, 1) == 1; // EOF: the child failed
        ::close(ready[0]);
    }
    ~ChildWriter()
    {
        if (m_pid > 0)
            kill();
        if (m_go >= 0)
            ::close(m_go);
    }
    bool started() const { return m_started; }
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Lets the writer commit; its exit code (0: committed).
    int finish()
    {
        const char c = 1;
        if (::write(m_go, &c, 1) != 1)
            return -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_started = false;
};

// The hidden files of our own form in folder.
QStringList ownFiles(const QString &folder)
{
    QStringList out;
    for (const QString &name : entries(folder))
        if (name.startsWith(QLatin1Char('.')) && name.size() > 11 && name.at(name.size() - 11) == QLatin1Char('.'))
            out << name;
    return out;
}

} // namespace

class tst_AtomicFile : public QObject
{
    Q_OBJECT
private slots:
    void targets_data();
    void targets();
    void modes();
    void expectedTarget_data();
    void expectedTarget();
    void moveNoReplace_data();
    void moveNoReplace();
    void realErrorsNotTakenForMissingCalls();
    void realErrorOnTheExchangesFirstRename_data();
    void realErrorOnTheExchangesFirstRename();
    void anotherWriterWaitsForTheLock_data();
    void anotherWriterWaitsForTheLock();
    void lockHeldTooLong();
    void exchangeRefusalLearntOncePerFolder();
    void hiddenAsideNames();
    void longNameAndDiscard();
    void leftoversOfDeadWritersOnly();
    void leftoversOfSeveralNames();
    void digestAsWritten_data();
    void digestAsWritten();
};

void tst_AtomicFile::targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("written");
    const struct
    {
        const char *target;
        bool replaceWrites;
        bool noReplaceWrites;
    } rows[] = {{"absent", true, true},      {"file", true, false},  {"folder", false, false},
                {"link to a file", false, false}, {"dangling link", false, false}, {"fifo", false, false}};
    for (const auto &r : rows) {
        QTest::newRow(qPrintable(QStringLiteral("%1, replace").arg(QLatin1String(r.target))))
            << QString::fromLatin1(r.target) << true << r.replaceWrites;
        QTest::newRow(qPrintable(QStringLiteral("%1, no replace").arg(QLatin1String(r.target))))
            << QString::fromLatin1(r.target) << false << r.noReplaceWrites;
    }
}

void tst_AtomicFile::targets()
{
    QFETCH(QString, target);
    QFETCH(bool, replace);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString path = dir.filePath("Photodata.qbz");
    const QString victim = outside.filePath("victim");
    if (target == "file")
        QVERIFY(writeRaw(path, "old"));
    else if (target == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (target == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (target != "absent") {
        if (target == "link to a file")
            QVERIFY(writeRaw(victim, "outside"));
        QVERIFY(QFile::link(victim, path));
    }
    const QStringList before = entries(dir.path());
    const bool ok = platform::writeFileAtomically(path, "new contents", replace ? Placement::Replace : Placement::NoReplace);
    QCOMPARE(ok, written);
    if (written) {
        QCOMPARE(readAll(path), QByteArray("new contents"));
        QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
    } else {
        QCOMPARE(entries(dir.path()), before);
        if (target == "file")
            QCOMPARE(readAll(path), QByteArray("old"));
    }
    QCOMPARE(entries(outside.path()), target == "link to a file" ? QStringList{"victim"} : QStringList());
    if (target == "link to a file")
        QCOMPARE(readAll(victim), QByteArray("outside"));
}

void tst_AtomicFile::expectedTarget_data()
{
    // What happens at the target between the writer's look at it and its commit, or in the gap
    // between the commit's last check and its placing; with every call of the file system, and
    // with those FAT or exFAT lack refused.
    QTest::addColumn<QString>("calls");
    QTest::addColumn<bool>("inGap");
    QTest::addColumn<QString>("before"); // file, whole-second file, none
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("placed");
    const struct
    {
        const char *name, *before, *meanwhile;
        bool placed;
    } rows[] = {
        {"the file expected stays", "file", "nothing", true},
        {"the file is replaced by another", "file", "replaced", false},
        {"the file is rewritten in place", "file", "rewritten", false},
        {"the file is removed", "file", "removed", true},
        {"none, and none comes", "none", "nothing", true},
        {"none, and a file comes", "none", "replaced", false},
        // The content decides where the identity cannot tell.
        {"the same bytes copied anew", "file", "copied", true},
        {"whole seconds, rewritten in the same second", "whole-second file", "rewritten", false},
        {"whole seconds, the same bytes in the same second", "whole-second file", "same bytes", true},
    };
    for (const char *calls : kCalls)
        for (const bool gap : {false, true})
            for (const auto &r : rows)
                QTest::newRow(qPrintable(QStringLiteral("%1; %2; calls: %3")
                                             .arg(QLatin1String(r.name), gap ? "in the gap" : "before", QLatin1String(calls))))
                    << QString::fromLatin1(calls) << gap << QString::fromLatin1(r.before)
                    << QString::fromLatin1(r.meanwhile) << r.placed;
}

void tst_AtomicFile::expectedTarget()
{
    QFETCH(QString, calls);
    QFETCH(bool, inGap);
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(bool, placed);
    Calls refused(calls);
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    const QByteArray pathBytes = QFile::encodeName(path);
    const timespec whole {1700000000, 0};
    if (before != "none")
        QVERIFY(writeRaw(path, "mine"));
    if (before == "whole-second file") {
        const timespec times[2] = {whole, whole};
        QCOMPARE(::utimensat(AT_FDCWD, pathBytes.constData(), times, 0), 0);
    }
    platform::AtomicFile f(path, Placement::Replace);
    f.setContentDigest(md5Of);
    f.expectTarget(platform::identityOf(path), before == "none" ? QByteArray() : md5("mine"));
    QVERIFY(f.create());
    QCOMPARE(f.write("new"), 3);
    const auto act = [&] {
        if (meanwhile == "replaced" || meanwhile == "copied") {
            QVERIFY(writeRaw(dir.filePath("theirs"), meanwhile == "copied" ? "mine" : "theirs"));
            QCOMPARE(::rename(QFile::encodeName(dir.filePath("theirs")).constData(), pathBytes.constData()), 0);
        } else if (meanwhile == "rewritten" || meanwhile == "same bytes") {
            // The same size, a nanosecond later (or in the same whole second).
            struct stat st {};
            QCOMPARE(::stat(pathBytes.constData(), &st), 0);
            QVERIFY(writeRaw(path, meanwhile == "same bytes" ? "mine" : "MINE"));
            timespec times[2] = {st.st_atim, st.st_mtim};
            if (before != "whole-second file")
                times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
            QCOMPARE(::utimensat(AT_FDCWD, pathBytes.constData(), times, 0), 0);
        } else if (meanwhile == "removed") {
            QVERIFY(QFile::remove(path));
        }
    };
    QByteArray there;
    if (inGap) {
        // Just before the commit's first rename: after its last look at the target.
        interposed::beforeNext(anyCall, [&](const interposed::Made &) {
            act();
            there = readAll(path);
            return 0;
        });
    } else {
        act();
        there = readAll(path);
    }
    QCOMPARE(f.commit(), placed);
    QCOMPARE(f.targetChanged(), !placed);
    QCOMPARE(md5(readAll(path)), md5(placed ? QByteArray("new") : there));
    QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
    if (placed) {
        QCOMPARE(f.placedIdentity(), *platform::identityOf(path));
        QCOMPARE(f.placedDigest(), md5("new"));
    } else {
        QVERIFY(f.errorNumber() != ENOSPC);
    }
}

void tst_AtomicFile::moveNoReplace_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("to"); // free, taken, folder, dangling link
    for (const char *calls : kCalls)
        for (const char *to : {"free", "taken", "folder", "dangling link"})
            QTest::newRow(qPrintable(QStringLiteral("%1; calls: %2").arg(QLatin1String(to), QLatin1String(calls))))
                << QString::fromLatin1(calls) << QString::fromLatin1(to);
}

void tst_AtomicFile::moveNoReplace()
{
    // A move never replaces what is at the new name, whichever calls the file system offers;
    // where it moves, the file arrives whole and leaves its old name.
    QFETCH(QString, calls);
    QFETCH(QString, to);
    Calls refused(calls);
    QTemporaryDir dir;
    const QString from = dir.filePath("IMG_1.jpg");
    const QString dest = dir.filePath("宫保鸡丁.jpg");
    QVERIFY(writeRaw(from, "original"));
    if (to == "taken")
        QVERIFY(writeRaw(dest, "another"));
    else if (to == "folder")
        QVERIFY(QDir().mkdir(dest));
    else if (to == "dangling link")
        QVERIFY(QFile::link(dir.filePath("nowhere"), dest));
    const QStringList before = entries(dir.path());
    errno = 0;
    const bool moved = platform::moveNoReplace(from, dest);
    QCOMPARE(moved, to == "free");
    if (moved) {
        QCOMPARE(entries(dir.path()), QStringList{"宫保鸡丁.jpg"});
        QCOMPARE(readAll(dest), QByteArray("original"));
        return;
    }
    QCOMPARE(errno, EEXIST);
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(readAll(from), QByteArray("original"));
    if (to == "taken")
        QCOMPARE(readAll(dest), QByteArray("another"));
}

void tst_AtomicFile::realErrorsNotTakenForMissingCalls()
{
    // A full disk, a read-only file system or a refused permission from the no-replace rename is
    // the answer, not a missing call: no fallback runs, and the error is the one given.
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    for (const int err : {ENOSPC, EROFS, EACCES}) {
        interposed::refuse(interposed::Call::NoReplace, err);
        platform::AtomicFile f(path, Placement::NoReplace);
        QVERIFY(f.create());
        QCOMPARE(f.write("x"), 1);
        QVERIFY(!f.commit());
        QCOMPARE(f.errorNumber(), err);
        QCOMPARE(entries(dir.path()), QStringList());
        errno = 0;
        QVERIFY(writeRaw(dir.filePath("a"), "a"));
        QVERIFY(!platform::moveNoReplace(dir.filePath("a"), dir.filePath("b")));
        QCOMPARE(errno, err);
        QVERIFY(QFile::remove(dir.filePath("a")));
    }
    interposed::reset();
    // The link's own real errors stop the move too.
    interposed::refuse(interposed::Call::NoReplace, EINVAL);
    interposed::refuse(interposed::Call::Link, ENOSPC);
    QVERIFY(writeRaw(dir.filePath("a"), "a"));
    QVERIFY(!platform::moveNoReplace(dir.filePath("a"), dir.filePath("b")));
    QCOMPARE(errno, ENOSPC);
    QCOMPARE(entries(dir.path()), QStringList{"a"});
    interposed::reset();
}

void tst_AtomicFile::realErrorOnTheExchangesFirstRename_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("landsAtIt");
    for (const int err : {ENOSPC, EIO})
        for (const bool at : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1; another save lands %2")
                                         .arg(err == ENOSPC ? "ENOSPC" : "EIO", at ? "at that rename" : "after it")))
                << err << at;
}

void tst_AtomicFile::realErrorOnTheExchangesFirstRename()
{
    // The exchange's first rename (our file to its hidden name) meets a full disk or a read
    // error while another save lands: the commit fails with that cause, places nothing, and the
    // other save stays; never a weaker path that replaces it.
    QFETCH(int, err);
    QFETCH(bool, landsAtIt);
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(path, "mine"));
    platform::AtomicFile f(path, Placement::Replace);
    f.setContentDigest(md5Of);
    f.expectTarget(platform::identityOf(path), md5("mine"));
    QVERIFY(f.create());
    QCOMPARE(f.write("new"), 3);
    bool landed = false;
    const auto land = [&] {
        landed = true;
        QVERIFY(platform::writeFileAtomically(path, "theirs", Placement::Replace));
    };
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    interposed::beforeEach(anyCall, [&](const interposed::Made &m) {
        if (m.call == interposed::Call::NoReplace && QByteArray(m.to).endsWith('~') && !landed) {
            if (landsAtIt)
                land();
            return err;
        }
        // A plain rename onto the data file after that: another save lands just before it.
        if (m.call == interposed::Call::Rename && QByteArray(m.to) == name && !landed)
            land();
        return 0;
    });
    const bool committed = f.commit();
    interposed::reset();
    QVERIFY(!committed);
    QCOMPARE(f.errorNumber(), err);
    QVERIFY(!f.targetChanged());
    QCOMPARE(readAll(path), landed ? QByteArray("theirs") : QByteArray("mine"));
    QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
}

void tst_AtomicFile::anotherWriterWaitsForTheLock_data()
{
    QTest::addColumn<QString>("calls");
    QTest::newRow("all calls") << "all";
    QTest::newRow("FAT calls") << "FAT";
}

void tst_AtomicFile::anotherWriterWaitsForTheLock()
{
    // Two writers expecting the same file (two windows that read it): the second, started while
    // the first is between its last look and its placing, waits for the first and is then
    // refused; the first's file stays.
    QFETCH(QString, calls);
    Calls refused(calls);
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(path, "mine"));
    const auto expected = platform::identityOf(path);
    std::atomic<bool> secondDone {false};
    bool secondCommitted = true;
    bool secondChanged = false;
    bool doneWhileFirstInGap = true;
    std::thread second;
    interposed::beforeNext(anyCall, [&](const interposed::Made &) {
        second = std::thread([&] {
            platform::AtomicFile g(path, Placement::Replace);
            g.setContentDigest(md5Of);
            g.expectTarget(expected, md5("mine"));
            secondCommitted = g.create() && g.write("second") == 6 && g.commit();
            secondChanged = g.targetChanged();
            secondDone = true;
        });
        // Time enough for the second to finish were it not held.
        QThread::msleep(300);
        doneWhileFirstInGap = secondDone;
        return 0;
    });
    platform::AtomicFile f(path, Placement::Replace);
    f.setContentDigest(md5Of);
    f.expectTarget(expected, md5("mine"));
    QVERIFY(f.create());
    QCOMPARE(f.write("first"), 5);
    const bool committed = f.commit();
    if (second.joinable())
        second.join();
    QVERIFY(committed);
    QVERIFY(!doneWhileFirstInGap);
    QVERIFY(!secondCommitted);
    QVERIFY(secondChanged);
    QCOMPARE(readAll(path), QByteArray("first"));
    QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
}

void tst_AtomicFile::lockHeldTooLong()
{
    // A writer holding the folder's lock for ever (hung): the commit waits its bounded time and
    // fails with ETIMEDOUT, the target as it was and nothing of ours left. A writer that expects
    // nothing in particular (a settings file) is not held up.
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(path, "mine"));
    const int held = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    platform::AtomicFile f(path, Placement::Replace);
    f.expectTarget(platform::identityOf(path));
    QVERIFY(f.create());
    QCOMPARE(f.write("new"), 3);
    QVERIFY(!f.commit());
    QCOMPARE(f.errorNumber(), ETIMEDOUT);
    QCOMPARE(readAll(path), QByteArray("mine"));
    QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
    QVERIFY(platform::writeFileAtomically(dir.filePath("data.zelq"), "settings", Placement::Replace));
    ::close(held);
    platform::AtomicFile g(path, Placement::Replace);
    g.expectTarget(platform::identityOf(path));
    QVERIFY(g.create());
    QCOMPARE(g.write("new"), 3);
    QVERIFY(g.commit());
    QCOMPARE(readAll(path), QByteArray("new"));
}

void tst_AtomicFile::exchangeRefusalLearntOncePerFolder()
{
    // On a file system without the exchange, the first save of a folder learns it; every later
    // save there goes straight to the two renames, without trying the exchange again.
    Calls refused("FAT");
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(path, "v0"));
    std::atomic<int> exchanges {0};
    interposed::beforeEach(anyCall, [&](const interposed::Made &m) {
        if (m.call == interposed::Call::Exchange)
            ++exchanges;
        return 0;
    });
    for (int i = 1; i <= 3; ++i) {
        const QByteArray bytes = "v" + QByteArray::number(i);
        platform::AtomicFile f(path, Placement::Replace);
        f.setContentDigest(md5Of);
        f.expectTarget(platform::identityOf(path), md5(readAll(path)));
        QVERIFY(f.create());
        QCOMPARE(f.write(bytes), bytes.size());
        QVERIFY(f.commit());
        QCOMPARE(readAll(path), bytes);
        // Once at most: a folder made anew may have the inode of one learnt before.
        QVERIFY(exchanges.load() <= 1);
    }
    QCOMPARE(entries(dir.path()), QStringList{"Photodata.qbz"});
}

void tst_AtomicFile::hiddenAsideNames()
{
    // The name a file is kept under for a moment is known for its target, and never taken for a
    // dead writer's leftover.
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    const QString aside = platform::hiddenAsideName(path);
    const QString name = QFileInfo(aside).fileName();
    QCOMPARE(QFileInfo(aside).path(), QFileInfo(path).path());
    QVERIFY(platform::isHiddenAsideName(name, "Photodata.qbz"));
    QVERIFY(!platform::isHiddenAsideName(name, "Photodata.qbz.tmp"));
    QVERIFY(!platform::isHiddenAsideName(name.chopped(1), "Photodata.qbz"));
    QVERIFY(!platform::isHiddenAsideName(".Photodata.qbz.ABCDEFGHIJ~", "Photodata.qbz"));
    QVERIFY(writeRaw(aside, "kept"));
    QCOMPARE(platform::removeLeftovers(path), 0);
    QCOMPARE(readAll(aside), QByteArray("kept"));
    const QString longName = QString(80, QChar(0x83DC));
    QVERIFY(platform::isHiddenAsideName(QFileInfo(platform::hiddenAsideName(dir.filePath(longName))).fileName(), longName));
}

void tst_AtomicFile::modes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.zelq");
    const mode_t oldMask = ::umask(022);
    QVERIFY(platform::writeFileAtomically(path, "a", Placement::Replace));
    QCOMPARE(modeOf(path), 0644);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup));
    QVERIFY(platform::writeFileAtomically(path, "b", Placement::Replace));
    QCOMPARE(modeOf(path), 0660); // a replaced file keeps its mode
    QVERIFY(platform::writeFileAtomically(path, "c", Placement::Replace, 0600));
    QCOMPARE(modeOf(path), 0600);
    ::umask(oldMask);
    QCOMPARE(readAll(path), QByteArray("c"));
}

void tst_AtomicFile::longNameAndDiscard()
{
    QTemporaryDir dir;
    // 80 characters of 3 UTF-8 bytes: 240 bytes, room for no stem of its own in a temporary name.
    const QString path = dir.filePath(QString(80, QChar(0x83DC)));
    QVERIFY(platform::writeFileAtomically(path, "long", Placement::NoReplace));
    QCOMPARE(readAll(path), QByteArray("long"));
    {
        platform::AtomicFile f(dir.filePath("never.jpg"), Placement::NoReplace);
        QVERIFY(f.create());
        QCOMPARE(f.write("partial"), qint64(7));
        QCOMPARE(entries(dir.path()).size(), 2); // the long name and our hidden file
    } // not committed: discarded
    QCOMPARE(entries(dir.path()), QStringList{QFileInfo(path).fileName()});
}

void tst_AtomicFile::leftoversOfDeadWritersOnly()
{
    // A writer killed in the middle leaves its hidden file; the clean-up removes it at once, while
    // the file of a writer still at work (another process, or another descriptor of this one)
    // and every entry not of the exact form stay.
    QTemporaryDir dir;
    const QString target = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(target, "current"));
    ChildWriter dead(target);
    QVERIFY(dead.started());
    dead.kill();
    const QStringList deadFile = ownFiles(dir.path());
    QCOMPARE(deadFile.size(), 1);
    ChildWriter live(target);
    QVERIFY(live.started());
    platform::AtomicFile own(target, Placement::Replace); // this process, not committed yet
    QVERIFY(own.create());
    QCOMPARE(own.write("mine", 4), qint64(4));
    QCOMPARE(ownFiles(dir.path()).size(), 3);

    // An unlocked file of the exact form (an older build's leftover) goes too, however fresh.
    const QString oldBuild = QStringLiteral(".Photodata.qbz.0123456789");
    QVERIFY(writeRaw(dir.filePath(oldBuild), "old build"));
    QTemporaryDir outside;
    QVERIFY(writeRaw(outside.filePath("victim"), "outside"));
    const QStringList foreign {".Photodata.qbz.ABCDEFGHIJ", ".Photodata.qbz.short", ".Photodata.qbz.abcdefghijk",
                               ".Other.qbz.abcdefghij",     "Photodata.qbz.abcdefghij", ".Photodata.qbz-abcdefghij"};
    for (const QString &name : foreign)
        QVERIFY(writeRaw(dir.filePath(name), "not ours"));
    QVERIFY(QFile::link(outside.filePath("victim"), dir.filePath(".Photodata.qbz.linklinkli")));
    QVERIFY(QDir().mkdir(dir.filePath(".Photodata.qbz.folderfold")));
    QStringList expected = entries(dir.path());
    expected.removeOne(deadFile.first());
    expected.removeOne(oldBuild);

    QCOMPARE(platform::removeLeftovers(target), 2);
    QCOMPARE(entries(dir.path()), expected);
    QCOMPARE(readAll(outside.filePath("victim")), QByteArray("outside"));

    // The writers still at work complete; nothing of theirs was taken from them.
    QCOMPARE(live.finish(), 0);
    QCOMPARE(readAll(target), QByteArray("partial"));
    QVERIFY(own.commit());
    QCOMPARE(readAll(target), QByteArray("mine"));
    QCOMPARE(platform::removeLeftovers(target), 0);
    QStringList left = foreign;
    left << ".Photodata.qbz.folderfold" << ".Photodata.qbz.linklinkli" << "Photodata.qbz";
    left.sort();
    QCOMPARE(entries(dir.path()), left);
}

void tst_AtomicFile::leftoversOfSeveralNames()
{
    // An export folder: one pass removes what killed writers of the names given left, and only that.
    QTemporaryDir dir;
    for (const char *name : {"宫保鸡丁.jpg", "IMG_0012.TIF", "other.jpg"}) {
        ChildWriter killed(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(killed.started());
        killed.kill();
    }
    QCOMPARE(ownFiles(dir.path()).size(), 3);
    QCOMPARE(platform::removeLeftovers(dir.path(), {QStringLiteral("宫保鸡丁.jpg"), QStringLiteral("IMG_0012.TIF")}), 2);
    QCOMPARE(ownFiles(dir.path()).size(), 1);
    QVERIFY(ownFiles(dir.path()).first().startsWith(".other.jpg."));
}

namespace {
// A digest fed the bytes as they are written, counting what it was given.
struct CountingMd5 : platform::StreamDigest
{
    explicit CountingMd5(qint64 &counter) : fed(counter) {}
    void add(const QByteArray &piece) override
    {
        hash.addData(piece);
        fed += piece.size();
    }
    std::optional<QByteArray> result() override { return hash.result(); }
    QCryptographicHash hash {QCryptographicHash::Md5};
    qint64 &fed;
};
} // namespace

void tst_AtomicFile::digestAsWritten_data()
{
    // writes: the sizes written in turn; overwrite: the bytes put over offset 5 at the end ("" none);
    // streamLate: the stream is asked for once something is written already.
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QByteArray>("overwrite");
    QTest::addColumn<bool>("streamLate");
    QTest::addColumn<bool>("readBack");
    QTest::newRow("small writes") << QList<int>{1, 7, 100, 4096, 3} << QByteArray() << false << false;
    QTest::newRow("past the buffer") << QList<int>{600000, 600000, 900000, 5} << QByteArray() << false << false;
    QTest::newRow("one write larger than the buffer") << QList<int>{10, 3 << 20, 10} << QByteArray() << false << false;
    QTest::newRow("a field written again, the same bytes") << QList<int>{40, 2 << 20, 40} << QByteArray("same")
                                                           << false << false;
    QTest::newRow("a field written again, other bytes") << QList<int>{40, 2 << 20, 40} << QByteArray("NEW!")
                                                        << false << true;
    QTest::newRow("stream asked for too late") << QList<int>{40, 40} << QByteArray() << true << true;
}

void tst_AtomicFile::digestAsWritten()
{
    // The digest of the file placed is the MD5 of what is on disk, hashed from the bytes as they
    // were written; only where those bytes changed after they were hashed is the file read back.
    QFETCH(QList<int>, writes);
    QFETCH(QByteArray, overwrite);
    QFETCH(bool, streamLate);
    QFETCH(bool, readBack);
    QTemporaryDir dir;
    const QString path = dir.filePath("Photodata.qbz");
    QVERIFY(writeRaw(path, "old"));
    int readBacks = 0;
    qint64 fed = 0;
    const platform::ContentDigest readIt = [&](int fd) {
        ++readBacks;
        return md5Of(fd);
    };
    const platform::StreamDigestMaker streamOf = [&] { return std::make_unique<CountingMd5>(fed); };
    platform::AtomicFile f(path, Placement::Replace);
    if (!streamLate)
        f.setContentDigest(readIt, streamOf);
    QVERIFY(f.create());
    QByteArray all;
    for (int i = 0; i < writes.size(); ++i) {
        QByteArray piece(writes[i], Qt::Uninitialized);
        for (int k = 0; k < piece.size(); ++k)
            piece[k] = char((k * 31 + i * 7) & 0xff);
        if (i == 0 && piece.size() >= 9)
            piece.replace(5, 4, "same");
        QCOMPARE(f.write(piece), piece.size());
        all += piece;
        if (streamLate && i == 0)
            f.setContentDigest(readIt, streamOf);
    }
    if (!overwrite.isEmpty()) {
        QVERIFY(f.overwrite(5, overwrite));
        all.replace(5, overwrite.size(), overwrite);
    }
    QVERIFY(f.commit());
    QCOMPARE(readAll(path), all);
    QCOMPARE(f.placedDigest(), md5(readAll(path)));
    QCOMPARE(readBacks, readBack ? 1 : 0);
    if (!readBack)
        QCOMPARE(fed, all.size());
}

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"
