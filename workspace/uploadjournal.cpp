/*
 * Keeps each upload run's journal as a compact JSON array beside a per-run lock file held with
 * flock. Run keeps its entries in memory and rewrites the whole file after every note or clear, so
 * the disk always holds the full current list; an empty list deletes the file instead.
 * Leftover::collect first removes lock files of dead runs that never wrote entries, then takes the
 * lock of each remaining journal and hands it, still locked, to the caller. A lock counts only
 * while its file is still the one under the lock name.
 */
#include "workspace/uploadjournal.h"

#include "platform/atomicfile.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UploadJournal {
namespace {

QJsonObject toJson(const PlacedFile &f)
{
    // QJsonValue keeps numbers as double, so sizes stay exact only below 2^53 bytes.
    return QJsonObject{{"path", f.path}, {"size", double(f.size)}, {"md5", f.md5}};
}

PlacedFile placedFrom(const QJsonObject &o)
{
    // A missing or non-numeric size reads back as -1, and a missing path as empty (isEmpty true).
    return PlacedFile{o.value("path").toString(), qint64(o.value("size").toDouble(-1)), o.value("md5").toString()};
}

QByteArray toBytes(const QList<Entry> &entries)
{
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(QJsonObject{{"number", e.number},
                                {"fileName", e.fileName},
                                {"preview", toJson(e.preview)},
                                {"ftp", toJson(e.ftp)},
                                {"ftpServer", e.ftpServer},
                                {"copy", toJson(e.copy)}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QList<Entry> fromBytes(const QByteArray &bytes)
{
    QList<Entry> out;
    // Bytes that are not a JSON array give an empty list, so a damaged journal reads as having no
    // entries.
    const QJsonArray list = QJsonDocument::fromJson(bytes).array();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.number = o.value("number").toString();
        e.fileName = o.value("fileName").toString();
        e.preview = placedFrom(o.value("preview").toObject());
        e.ftp = placedFrom(o.value("ftp").toObject());
        e.ftpServer = o.value("ftpServer").toString();
        e.copy = placedFrom(o.value("copy").toObject());
        // Entries without a number are dropped; number is what note and clear match on.
        if (!e.number.isEmpty())
            out << e;
    }
    return out;
}

QString lockPath(const QString &id) { return folder() + QLatin1Char('/') + id + QStringLiteral(".lock"); }
QString entriesPath(const QString &id) { return folder() + QLatin1Char('/') + id + QStringLiteral(".json"); }

// Opens (creating) the lock file and takes its lock; -1 when it is held by a run still alive or
// cannot be opened.
int takeLock(const QString &id, bool wait)
{
    // O_NOFOLLOW makes a symlink at the lock name fail the open; O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::open(QFile::encodeName(lockPath(id)).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // The lock counts only while the file is still the one of that name: a lock file removed by
    // another run between our open and our lock is no lock at all.
    struct stat held {}, named {};
    // With wait false, LOCK_NB makes a lock held by a live run fail at once instead of blocking.
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0 || ::fstat(fd, &held) != 0
        || ::lstat(QFile::encodeName(lockPath(id)).constData(), &named) != 0 || held.st_ino != named.st_ino
        || held.st_dev != named.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeEntries(const QString &id, const QList<Entry> &entries)
{
    // An empty list removes the file rather than writing "[]"; success means the file is gone.
    if (entries.isEmpty()) {
        QFile::remove(entriesPath(id));
        return !QFileInfo::exists(entriesPath(id));
    }
    return platform::writeFileAtomically(entriesPath(id), toBytes(entries), platform::Placement::Replace, 0600);
}

} // namespace

QString folder()
{
    return QFileInfo(platform::settingsFilePath()).absolutePath() + QStringLiteral("/upload-journal");
}

// Id128 gives the UUID as 32 hex digits without braces or dashes, used as the file stem.
Run::Run() : m_id(QUuid::createUuid().toString(QUuid::Id128)) {}

Run::~Run()
{
    if (m_lock >= 0) {
        // The lock file is removed while still locked, so no other run can lock it under that name
        // first; with entries left it stays for collect.
        if (m_entries.isEmpty())
            QFile::remove(lockPath(m_id));
        ::close(m_lock);
    }
}

bool Run::open()
{
    if (!QDir().mkpath(folder()))
        return false;
    // Up to three non-blocking tries, stopping at the first that gets the lock.
    for (int attempt = 0; attempt < 3 && m_lock < 0; ++attempt)
        m_lock = takeLock(m_id, false);
    return m_lock >= 0;
}

bool Run::writeAll()
{
    // Without the lock nothing is written and false is returned.
    return m_lock >= 0 && writeEntries(m_id, m_entries);
}

bool Run::note(const Entry &entry)
{
    bool replaced = false;
    // Every entry with that number is replaced, not only the first.
    for (Entry &e : m_entries) {
        if (e.number == entry.number) {
            e = entry;
            replaced = true;
        }
    }
    if (!replaced)
        m_entries << entry;
    return writeAll();
}

bool Run::clear(const QString &number)
{
    // Clearing the last entry empties the list, so writeAll deletes the journal file.
    m_entries.removeIf([&](const Entry &e) { return e.number == number; });
    return writeAll();
}

Leftover::~Leftover()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

bool Leftover::keepOnly(const QList<Entry> &entries)
{
    m_entries = entries;
    const bool written = writeEntries(m_id, entries);
    // As in ~Run, the lock file goes while still held; the destructor only closes it.
    if (written && entries.isEmpty())
        QFile::remove(lockPath(m_id));
    return written;
}

std::vector<std::unique_ptr<Leftover>> Leftover::collect()
{
    std::vector<std::unique_ptr<Leftover>> out;
    // A run killed before it noted anything leaves only its lock file.
    const QStringList locks = QDir(folder()).entryList({QStringLiteral("*.lock")}, QDir::Files, QDir::Name);
    for (const QString &name : locks) {
        // "abc.lock" loses its last five characters, giving the id "abc".
        const QString id = name.chopped(int(qstrlen(".lock")));
        // Lock files that have a journal beside them are left to the second loop.
        if (QFileInfo::exists(entriesPath(id)))
            continue;
        const int fd = takeLock(id, false);
        if (fd < 0)
            continue;
        // Checked again under the lock: a run may have written its journal between the first check
        // and the lock.
        if (!QFileInfo::exists(entriesPath(id)))
            QFile::remove(lockPath(id));
        ::close(fd);
    }
    const QStringList names = QDir(folder()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString id = name.chopped(int(qstrlen(".json")));
        const int fd = takeLock(id, false);
        if (fd < 0)
            continue; // a run still at work
        platform::removeLeftovers(entriesPath(id)); // a note that was being written when the run died
        std::unique_ptr<Leftover> left(new Leftover);
        left->m_id = id;
        left->m_lock = fd;
        QFile f(entriesPath(id));
        // A journal that cannot be opened leaves the entries empty; the Leftover is still
        // returned, locked.
        if (f.open(QIODevice::ReadOnly))
            left->m_entries = fromBytes(f.readAll());
        // The descriptor now belongs to the Leftover, whose destructor closes it.
        out.push_back(std::move(left));
    }
    return out;
}

} // namespace UploadJournal
