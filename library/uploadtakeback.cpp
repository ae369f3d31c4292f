#include "library/uploadtakeback.h"

#include "library/publish.h"
#include "library/recordset.h"
#include "library/sjktransaction.h"
#include "platform/atomicfile.h"
#include "platform/textrules.h"
#include "records/md5.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace UploadTakeBack {
namespace {

using UploadJournal::Entry;
using UploadJournal::PlacedFile;

bool stopsAnswering(const SJK &sjk)
{
    return sjk.lastFailure() == SJK::Failure::NoConnection || sjk.lastFailure() == SJK::Failure::TimedOut;
}

QStringList filesOf(const Entry &e)
{
    QStringList files;
    for (const PlacedFile *f : {&e.preview, &e.copy, &e.ftp})
        if (!f->isEmpty())
            files << f->path;
    return files;
}

// A local file open at its noted path (a final symlink is not followed), with its stat.
class OpenFile
{
public:
    explicit OpenFile(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        m_errno = m_fd < 0 ? errno : 0;
        if (m_fd >= 0 && ::fstat(m_fd, &m_st) != 0) {
            m_errno = errno;
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int error() const { return m_errno; }
    int fd() const { return m_fd; }
    const struct stat &st() const { return m_st; }

    // When the file came to be: its birth time, or its modification time where the file system
    // keeps no birth time.
    UploadJournal::NoteTime created() const
    {
        struct statx sx {};
        if (::statx(m_fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            return {qint64(sx.stx_btime.tv_sec), qint64(sx.stx_btime.tv_nsec)};
        return {qint64(m_st.st_mtim.tv_sec), qint64(m_st.st_mtim.tv_nsec)};
    }
    bool holds(qint64 size, const QString &md5) const
    {
        if (!S_ISREG(m_st.st_mode) || (size >= 0 && m_st.st_size != size) || md5.isEmpty())
            return false;
        const QString digest = WINMD5::DescriptorMD5Hex(m_fd);
        return !digest.isEmpty() && digest.compare(md5, Qt::CaseInsensitive) == 0;
    }

private:
    int m_fd = -1;
    int m_errno = 0;
    struct stat m_st {};
};

// What a row's path is to the file found: that very file, another (or none), or a path this
// machine cannot reach (not a path here at all, or its folder is not there).
enum class RowFile { Other, Same, Unreachable };
RowFile rowFile(const QString &path, const struct stat &ours)
{
    if (path.isEmpty())
        return RowFile::Other; // names no file
    if (!path.startsWith(QLatin1Char('/')))
        return RowFile::Unreachable; // another machine's spelling (a drive letter, a UNC path)
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return st.st_dev == ours.st_dev && st.st_ino == ours.st_ino ? RowFile::Same : RowFile::Other;
    if (errno != ENOENT)
        return RowFile::Unreachable;
    // Absent: it names no file only where its folder is there to say so.
    QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    struct stat dir {};
    return ::stat(QFile::encodeName(folder).constData(), &dir) == 0 && S_ISDIR(dir.st_mode) ? RowFile::Other
                                                                                           : RowFile::Unreachable;
}


} // namespace

LocalBack removeIfStill(const QString &path, const platform::FileIdentity &proved)
{
    const std::optional<platform::FileIdentity> there = platform::identityOf(path);
    if (!there)
        return LocalBack::Gone;
    if (*there != proved)
        return LocalBack::NotOurs;
    return QFile::remove(path) ? LocalBack::Removed : LocalBack::Failed;
}

QString ftpServerOf(const ConnectionSettings::Values &values)
{
    return values[0] + QLatin1Char(':') + platform::trimBlanks(values[1]);
}

Settler::Settler(SJK &sjk, const ConnectionSettings::Values &ftp, QStringList listed)
    : m_sjk(sjk), m_ftp(ftp), m_listedPaths(std::move(listed))
{
}

bool Settler::isListed(quint64 device, quint64 inode)
{
    if (!m_listed) {
        m_listed.emplace();
        for (const QString &path : std::as_const(m_listedPaths)) {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) == 0)
                m_listed->append({quint64(st.st_dev), quint64(st.st_ino)});
        }
    }
    return m_listed->contains(std::pair<quint64, quint64>{device, inode});
}

Settled Settler::settle(const Entry &e)
{
    Settled out;
    const auto keepAll = [&] {
        out.unsettled = filesOf(e);
        out.rest = e;
        return out;
    };
    bool isNumber = false;
    const qint32 number = e.number.toInt(&isNumber);
    if (!m_libraryAnswers || !isNumber)
        return keepAll();
    // The row's absence counts only under the picture's lock: a transaction of that run still
    // committing holds it. An earlier build noted the picture's MD5 only with the copy.
    const QString lockMd5 = !e.pictureMd5.isEmpty() ? e.pictureMd5 : e.copy.md5;
    if (lockMd5.isEmpty()) {
        // Its row may still be on its way: only a row found settles it.
        const std::unique_ptr<Recordset> there =
            m_sjk.SelectSQL(QStringLiteral("select 编号 from PICKU where 编号=?"), {number});
        if (!there)
            m_libraryAnswers = !stopsAnswering(m_sjk);
        if (there && there->RecordCount() >= 1) {
            out.rowFound = true;
            return out;
        }
        return keepAll();
    }
    std::unique_ptr<LibraryTransaction> t = LibraryTransaction::begin(m_sjk);
    std::unique_ptr<Recordset> row;
    if (t && t->lockPicture(lockMd5))
        row = t->select(QStringLiteral("select 编号 from PICKU where 编号=?"), {number});
    if (!row) {
        m_libraryAnswers = !stopsAnswering(m_sjk);
        return keepAll();
    }
    if (row->RecordCount() >= 1) {
        out.rowFound = true;
        return out;
    }

    if (m_onTakingBack)
        m_onTakingBack(e);
    Entry rest = e;
    QStringList ftpRemoved;
    if (!rest.ftp.isEmpty()) {
        // Our bytes, to know a part a store cut short left: the preview holds them while it is
        // unchanged (FtpTakeBack checks them against the noted size and MD5).
        QByteArray ours;
        QFile preview(rest.preview.path);
        if (!rest.preview.isEmpty() && preview.size() == rest.ftp.size && preview.open(QIODevice::ReadOnly))
            ours = preview.readAll();
        const ShowPicModule::TakeBack back = rest.ftpServer == ftpServerOf(m_ftp)
            ? ShowPicModule::FtpTakeBack(rest.ftp.path, rest.ftp.size, rest.ftp.md5, ours, m_ftp)
            : ShowPicModule::TakeBack::CannotTell;
        if (back == ShowPicModule::TakeBack::Removed)
            ftpRemoved << rest.ftp.path;
        if (back == ShowPicModule::TakeBack::Different)
            out.changed << rest.ftp.path;
        if (back != ShowPicModule::TakeBack::CannotTell)
            rest.ftp = {};
    }

    // The rows that hold the picture: a file one of them names, under whatever spelling, is its.
    QStringList rowPaths;
    std::unique_ptr<Recordset> holding =
        t->select(QStringLiteral("select TIF地址, JPG地址 from PICKU where FileMD5=?"), {lockMd5});
    if (!holding)
        m_libraryAnswers = !stopsAnswering(m_sjk);
    for (int n = 0; holding && n < holding->RecordCount(); ++n, holding->MoveNext())
        rowPaths << fieldAsText(holding->field(0)) << fieldAsText(holding->field(1));

    for (PlacedFile *f : {&rest.preview, &rest.copy}) {
        if (f->isEmpty())
            continue;
        // The preview stays while the FTP file sent from it does: its bytes show that what the
        // server holds (whole or the start of it) is ours, when a later upload tries again.
        if (f == &rest.preview && !rest.ftp.isEmpty())
            continue;
        if (!holding)
            continue; // kept for the next upload
        platform::removeLeftovers(f->path); // what a writer of that name killed in the middle left
        // A file a row of the library names is that row's, whoever made it.
        std::unique_ptr<Recordset> naming = t->select(
            QStringLiteral("select 编号 from PICKU where TIF地址=? or JPG地址=?"), {f->path, f->path});
        if (!naming) {
            m_libraryAnswers = !stopsAnswering(m_sjk);
            continue;
        }
        if (naming->RecordCount() >= 1) {
            out.usedByRow << f->path;
            *f = {};
            continue;
        }
        const OpenFile file(f->path);
        if (!file.isOpen()) {
            if (file.error() == ENOENT) {
                *f = {};
            } else if (file.error() == ELOOP) { // a symlink there: never what the run created
                (f->identity ? out.changed : out.notProved) << f->path;
                *f = {};
            }
            continue; // otherwise it cannot be looked at now: kept
        }
        const platform::FileIdentity there = platform::FileIdentity::of(file.st());
        // The run's own?
        if (f->identity) {
            if (there != *f->identity) {
                out.changed << f->path;
                *f = {};
                continue;
            }
        } else if (f->notedAt) {
            // Noted by its name only: the file there came to be after the note and holds the
            // bytes the run was to write.
            if (file.created() < *f->notedAt || !file.holds(f->size, f->md5)) {
                out.notProved << f->path;
                *f = {};
                continue;
            }
        } else if (f != &rest.preview || !file.holds(f->size, f->md5)) {
            // An earlier build noted no identity. The preview's name is the run's own number,
            // which no other upload is given: the file of that size and MD5 there is its.
            out.notProved << f->path;
            *f = {};
            continue;
        }
        // Nobody else's?
        bool named = false;
        QStringList unreachable;
        for (const QString &p : std::as_const(rowPaths)) {
            const RowFile r = rowFile(p, file.st());
            named = named || r == RowFile::Same;
            if (r == RowFile::Unreachable && !unreachable.contains(p))
                unreachable << p;
        }
        if (named) {
            out.usedByRow << f->path;
            *f = {};
            continue;
        }
        if (!unreachable.isEmpty()) {
            for (const QString &p : std::as_const(unreachable))
                if (!out.unreachable.contains(p))
                    out.unreachable << p;
            out.keptForRows << f->path;
            continue;
        }
        if (isListed(quint64(file.st().st_dev), quint64(file.st().st_ino))) {
            out.listed << f->path;
            continue;
        }
        switch (removeIfStill(f->path, there)) {
        case LocalBack::Gone:
            *f = {};
            break;
        case LocalBack::Removed:
            out.removed << f->path;
            *f = {};
            break;
        case LocalBack::NotOurs:
            out.changed << f->path;
            *f = {};
            break;
        case LocalBack::Failed:
            break;
        }
    }
    t.reset(); // the picture's lock goes
    out.removed << ftpRemoved;
    for (const QString &path : filesOf(rest))
        if (!out.listed.contains(path) && !out.keptForRows.contains(path))
            out.unsettled << path;
    if (!filesOf(rest).isEmpty())
        out.rest = rest;
    return out;
}

} // namespace UploadTakeBack
