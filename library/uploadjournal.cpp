#include "library/uploadjournal.h"

#include "platform/atomicfile.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace UploadJournal {
namespace {

QJsonObject toJson(const PlacedFile &f)
{
    QJsonObject o{{"path", f.path}, {"size", double(f.size)}, {"md5", f.md5}};
    if (f.identity) {
        // Device and inode numbers may exceed what a JSON number holds exactly: kept as text.
        o.insert("identity", QJsonObject{{"device", QString::number(f.identity->device)},
                                         {"inode", QString::number(f.identity->inode)},
                                         {"mtimeSec", double(f.identity->mtimeSec)},
                                         {"mtimeNsec", double(f.identity->mtimeNsec)}});
    }
    if (f.notedAt)
        o.insert("notedAt", QJsonObject{{"sec", double(f.notedAt->sec)}, {"nsec", double(f.notedAt->nsec)}});
    return o;
}

// A JSON number that is a whole number within what a double holds exactly.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<quint64> numberText(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    bool ok = false;
    const quint64 n = v.toString().toULongLong(&ok);
    return ok ? std::optional<quint64>(n) : std::nullopt;
}

// A file of an entry; absent is the empty file, anything of the wrong kind makes it unreadable.
std::optional<PlacedFile> placedFrom(const QJsonValue &v)
{
    if (v.isUndefined())
        return PlacedFile{};
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const std::optional<qint64> size = wholeNumber(o.value("size"));
    if (!o.value("path").isString() || !size || !o.value("md5").isString())
        return std::nullopt;
    PlacedFile f{o.value("path").toString(), *size, o.value("md5").toString(), std::nullopt};
    const QJsonValue id = o.value("identity");
    if (!id.isUndefined()) {
        const QJsonObject i = id.toObject();
        const auto device = numberText(i.value("device")), inode = numberText(i.value("inode"));
        const auto sec = wholeNumber(i.value("mtimeSec")), nsec = wholeNumber(i.value("mtimeNsec"));
        if (!id.isObject() || !device || !inode || !sec || !nsec)
            return std::nullopt;
        f.identity = platform::FileIdentity{*device, *inode, *size, *sec, *nsec};
    }
    const QJsonValue noted = o.value("notedAt");
    if (!noted.isUndefined()) {
        const QJsonObject n = noted.toObject();
        const auto sec = wholeNumber(n.value("sec")), nsec = wholeNumber(n.value("nsec"));
        if (!noted.isObject() || !sec || !nsec)
            return std::nullopt;
        f.notedAt = NoteTime{*sec, *nsec};
    }
    return f;
}

QString lockPath(const QString &id);
QString entriesPath(const QString &id);

QString lockPath(const QString &id) { return folder() + QLatin1Char('/') + id + QStringLiteral(".lock"); }
QString entriesPath(const QString &id) { return folder() + QLatin1Char('/') + id + QStringLiteral(".json"); }

// Opens (creating) the lock file and takes its lock; -1 when it is held by a run still alive or
// cannot be opened.
int takeLock(const QString &id, bool wait)
{
    const int fd = ::open(QFile::encodeName(lockPath(id)).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // The lock counts only while the file is still the one of that name: a lock file removed by
    // another run between our open and our lock is no lock at all.
    struct stat held {}, named {};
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
    if (entries.isEmpty()) {
        QFile::remove(entriesPath(id));
        return !QFileInfo::exists(entriesPath(id));
    }
    return platform::writeFileAtomically(entriesPath(id), serialize(entries), platform::Placement::Replace, 0600);
}

// Moves an unreadable journal aside beside it, never over another file; the name it got, or ""
// when it could not be moved.
QString setAside(const QString &path)
{
    return platform::moveToFirstFree(path, path + QStringLiteral(".unreadable"), 100);
}

} // namespace

QByteArray serialize(const QList<Entry> &entries)
{
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(QJsonObject{{"number", e.number},
                                {"fileName", e.fileName},
                                {"md5", e.pictureMd5},
                                {"preview", toJson(e.preview)},
                                {"ftp", toJson(e.ftp)},
                                {"ftpServer", e.ftpServer},
                                {"copy", toJson(e.copy)}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<Entry>> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<Entry> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue md5 = o.value("md5"), server = o.value("ftpServer");
        if (!o.value("number").isString() || o.value("number").toString().isEmpty() || !o.value("fileName").isString()
            || !(md5.isUndefined() || md5.isString()) || !(server.isUndefined() || server.isString()))
            return std::nullopt;
        const auto preview = placedFrom(o.value("preview")), ftp = placedFrom(o.value("ftp")),
                   copy = placedFrom(o.value("copy"));
        if (!preview || !ftp || !copy)
            return std::nullopt;
        Entry e;
        e.number = o.value("number").toString();
        e.fileName = o.value("fileName").toString();
        e.pictureMd5 = md5.toString();
        e.preview = *preview;
        e.ftp = *ftp;
        e.ftpServer = server.toString();
        e.copy = *copy;
        out << e;
    }
    return out;
}

NoteTime now()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return NoteTime{qint64(t.tv_sec), qint64(t.tv_nsec)};
}

QString folder()
{
    return QFileInfo(platform::settingsFilePath()).absolutePath() + QStringLiteral("/upload-journal");
}

Run::Run() : m_id(QUuid::createUuid().toString(QUuid::Id128)) {}

Run::~Run()
{
    // May run on the thread of the run's last transaction, as it ends: the lock file's path was
    // taken when the lock was.
    if (m_lock >= 0) {
        if (m_entries.isEmpty())
            QFile::remove(m_lockPath);
        ::close(m_lock);
    }
}

bool Run::open()
{
    if (!QDir().mkpath(folder()))
        return false;
    m_lockPath = lockPath(m_id);
    for (int attempt = 0; attempt < 3 && m_lock < 0; ++attempt)
        m_lock = takeLock(m_id, false);
    return m_lock >= 0;
}

bool Run::writeAll()
{
    return m_lock >= 0 && writeEntries(m_id, m_entries);
}

bool Run::note(const Entry &entry)
{
    bool replaced = false;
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
    if (written && entries.isEmpty())
        QFile::remove(lockPath(m_id));
    return written;
}

Leftover::Found Leftover::collect()
{
    Found out;
    // A run killed before it noted anything leaves only its lock file.
    const QStringList locks = QDir(folder()).entryList({QStringLiteral("*.lock")}, QDir::Files, QDir::Name);
    for (const QString &name : locks) {
        const QString id = name.chopped(int(qstrlen(".lock")));
        if (QFileInfo::exists(entriesPath(id)))
            continue;
        const int fd = takeLock(id, false);
        if (fd < 0)
            continue;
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
        if (!platform::entryExists(entriesPath(id))) {
            // Settled by another upload between our listing and our lock.
            QFile::remove(lockPath(id));
            ::close(fd);
            continue;
        }
        QFile f(entriesPath(id));
        std::optional<QList<Entry>> entries;
        if (f.open(QIODevice::ReadOnly))
            entries = parse(f.readAll());
        f.close();
        if (!entries) {
            // Its files cannot be known: they stay, and so does the journal, set aside for a person.
            const QString movedTo = setAside(entriesPath(id));
            if (!movedTo.isEmpty())
                QFile::remove(lockPath(id));
            out.unreadable << Unreadable{entriesPath(id), movedTo};
            ::close(fd);
            continue;
        }
        std::unique_ptr<Leftover> left(new Leftover);
        left->m_id = id;
        left->m_lock = fd;
        left->m_entries = *entries;
        out.leftovers.push_back(std::move(left));
    }
    return out;
}

} // namespace UploadJournal
