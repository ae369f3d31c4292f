// Writing a file whole or not at all: what lies at the target name decides, the mode of a
// replaced file is kept, and nothing of our own is left after a failure or a discard.
#include "platform/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class tst_AtomicFile : public QObject
{
    Q_OBJECT
private slots:
    void targets_data();
    void targets();
    void modes();
    void longNameAndDiscard();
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

QTEST_GUILESS_MAIN(tst_AtomicFile)
#include "tst_atomicfile.moc"
