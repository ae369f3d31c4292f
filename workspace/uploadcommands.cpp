#include "workspace/uploadcommands.h"

#include "imaging/picdatamodule.h"
#include "imaging/saveasjpg.h"
#include "imaging/surface.h"
#include "library/ftp.h"
#include "library/publish.h"
#include "library/sjkmodule.h"
#include "library/sjktransaction.h"
#include "platform/atomicfile.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "records/md5.h"
#include "workspace/editrules.h"
#include "library/uploadjournal.h"
#include "library/uploadtakeback.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace UploadCommands {
namespace {

using SJK_Module::SJKObj;

// Routes the publishing's status texts to the window's status line for the length of a run.
class StatusRoute
{
public:
    explicit StatusRoute(WindowInterface &ui)
    {
        ShowPicModule::setStatusLineHandler([&ui](const QString &text) { ui.setStatus(text); });
    }
    ~StatusRoute() { ShowPicModule::setStatusLineHandler({}); }
    StatusRoute(const StatusRoute &) = delete;
    StatusRoute &operator=(const StatusRoute &) = delete;
};

void say(WorkspaceContext &ctx, const QString &text)
{
    ctx.ui.setStatus(text);
    platform::pumpEvents();
}

// A Valid that is not a number at all does not take part (the upload, unlike the renaming, does
// not stop at it).
bool takesPart(const PicRecord &r) { return EditRules::takesPart(r).value_or(false); }

// Why the library database failed the statement just run, for the message that stops the run.
// A refused statement is looked into: a missing PICKU says so.
QString databaseStopMessage(SJK &sjk)
{
    switch (sjk.lastFailure()) {
    case SJK::Failure::TimedOut:
        return libraryStopMessage(LibraryStop::TimedOut, sjk.IP或域名);
    case SJK::Failure::Refused:
        if (!sjk.查询数据表是否存在(sjk.数据库名称, QStringLiteral("PICKU")) && sjk.lastFailure() == SJK::Failure::None)
            return libraryStopMessage(LibraryStop::NoTable, sjk.IP或域名);
        return libraryStopMessage(LibraryStop::Refused, sjk.IP或域名);
    case SJK::Failure::None:
    case SJK::Failure::NoConnection:
    case SJK::Failure::ConnectionLost:
        break;
    }
    return libraryStopMessage(LibraryStop::Unreachable, sjk.IP或域名);
}

bool databaseStopsAnswering(const SJK &sjk)
{
    return sjk.lastFailure() == SJK::Failure::NoConnection || sjk.lastFailure() == SJK::Failure::TimedOut;
}

// The reason named for the picture at which the library database stopped the run.
QString databaseReason(SJK::Failure failure)
{
    switch (failure) {
    case SJK::Failure::TimedOut:
        return QStringLiteral("图库没有及时响应");
    case SJK::Failure::Refused:
        return QStringLiteral("图库拒绝了查询");
    case SJK::Failure::ConnectionLost:
        return QStringLiteral("与图库的连接中断");
    case SJK::Failure::None:
    case SJK::Failure::NoConnection:
        break;
    }
    return QStringLiteral("连接图库失败");
}

// The reason for an upload the FTP server refused, with the server's own reply.
QString ftpRefusedReason(const QString &reply)
{
    const bool full = reply.startsWith(QLatin1String("452")) || reply.startsWith(QLatin1String("552"))
        || reply.contains(QLatin1String("No space left"), Qt::CaseInsensitive);
    const QString why = full ? QStringLiteral("FTP服务器空间已满") : QStringLiteral("FTP服务器拒绝了上传");
    return reply.isEmpty() ? why : why + QStringLiteral(" (") + reply + QLatin1Char(')');
}

// The copy of an original in the originals folder: written whole through an AtomicFile (a hidden
// file of our own, synced, then put in place only where no entry of that name exists) under the
// first free name base + suffix + ext, the counter going on while a name is taken, also by another
// program at that moment. Never replaces a file. Each name found free is handed to beforeCreating
// just before the file is created (the journal notes it); false there ends the copy. The bytes read
// for the copy are hashed as they are read: a copy whose MD5 is not expectedMd5 (the original
// changed since its record was made, or while it was read) is discarded before it is put in place.
// The path it got, the identity of the file it created and its MD5, or nothing (nothing is left
// behind; error says why, changed that the bytes were not the record's).
struct PlacedCopy
{
    QString path;
    platform::FileIdentity identity;
    QString md5;
};
std::optional<PlacedCopy> placeCopy(const QString &original, const QString &folder, const QString &base,
                                    const QString &ext, const QString &expectedMd5, qint32 &counter, QString &suffix,
                                    int &error, bool &changed, const std::function<bool(const QString &)> &beforeCreating)
{
    error = 0;
    changed = false;
    QFile in(original);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = EIO;
        return std::nullopt;
    }
    struct stat st {};
    std::optional<mode_t> mode;
    if (::fstat(in.handle(), &st) == 0)
        mode = st.st_mode & 0777;
    WINMD5::DigestingReader reader;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const QString path = folder + base + suffix + ext;
        platform::removeLeftovers(path); // what a killed upload left for this name
        if (!platform::entryExists(path) && !beforeCreating(path)) // a taken name fails below, unnoted
            return std::nullopt;
        platform::AtomicFile out(path, platform::Placement::NoReplace, mode);
        bool ok = out.create() && reader.openDescriptor(in.handle());
        while (ok) {
            const qint64 n = reader.read(buffer.data(), buffer.size());
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = out.write(buffer.constData(), n) == n;
        }
        std::optional<QByteArray> digest;
        if (ok)
            digest = reader.finish(); // the whole file was read: nothing is read again
        reader.close();
        const QString md5 = digest ? QString::fromLatin1(digest->toHex().toUpper()) : QString();
        if (ok && md5.compare(expectedMd5, Qt::CaseInsensitive) != 0) {
            out.discard();
            changed = digest.has_value();
            error = changed ? 0 : EIO;
            return std::nullopt;
        }
        // Only the flush of the folder may fail after our own rename put the copy in place: the
        // file there is ours. A file found there otherwise (another computer's on a shared
        // folder) is never taken for the copy.
        if ((ok && out.commit()) || out.placed())
            return PlacedCopy{path, out.placedIdentity(), md5};
        error = out.errorNumber() != 0 ? out.errorNumber() : EIO;
        if (error != EEXIST || counter == std::numeric_limits<qint32>::max())
            return std::nullopt;
        ++counter;
        suffix = QString::number(counter);
    }
}

// What is found at the path of a picture published where it lies (no copy made), just before its
// row names that path: the record's file (Ok), nothing, not a regular file (a symlink is not
// followed), a file that cannot be read (error: errno), or a file of another MD5 (hashed in one
// read).
enum class InPlace { Ok, Gone, NotRegular, Unreadable, Changed };
InPlace checkInPlace(const QString &path, const QString &expectedMd5, int &error)
{
    error = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? InPlace::Gone : error == ELOOP ? InPlace::NotRegular : InPlace::Unreadable;
    }
    struct stat st {};
    InPlace found = InPlace::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        found = InPlace::NotRegular;
    } else {
        const QString md5 = WINMD5::DescriptorMD5Hex(fd);
        if (md5.isEmpty())
            found = InPlace::Unreadable;
        else if (md5.compare(expectedMd5, Qt::CaseInsensitive) != 0)
            found = InPlace::Changed;
    }
    ::close(fd);
    return found;
}

// The reason of a picture whose file does not hold the bytes of its record's MD5; a record
// without an MD5 (its file could not be read when it was imported) can never be checked.
QString changedReason(const PicRecord &rec)
{
    return rec.FileMD5.isEmpty() ? QStringLiteral("图片没有MD5，无法核对") : QStringLiteral("图片在读入后被改动");
}

// Takes the library's lock on the picture of that MD5 for the transaction (until it ends); false
// when it was not granted. The take-back takes the same lock (LibraryTransaction::lockPicture).
bool lockPicture(LibraryTransaction &transaction, const QString &md5)
{
    return transaction.lockPicture(md5);
}

QString journalWriteReason() { return QStringLiteral("无法写入上传记录 ") + UploadJournal::folder(); }

// One run of the upload over ctx.ws.Pics, once the checks before the question have passed.
class UploadRun
{
public:
    UploadRun(WorkspaceContext &ctx, SJK &sjk)
        : m_ctx(ctx), m_sjk(sjk), m_journal(std::make_shared<UploadJournal::Run>())
    {
    }

    void run();

private:
    enum class Step { Next, Stop };
    // What planning settled for a picture that goes on to be placed.
    struct Plan
    {
        QString number;
        QString jpgName;   // "<number>.jpg"
        QString jpg;       // the preview's path
        QByteArray preview; // its bytes
        QString previewMd5;
    };

    // A picture, in four steps: planning (its lock, the look, its number, its preview's bytes),
    // placing (the preview, the FTP file, the copy, each noted once placed), committing (the row),
    // and, for the whole run, reporting.
    Step picture(const PicRecord &rec);
    std::optional<Plan> plan(const PicRecord &rec, Step &outcome);
    std::optional<Step> place(const PicRecord &rec, const Plan &plan, QString &copyPath);
    Step commit(const PicRecord &rec, const Plan &plan, const QString &copyPath);
    void report();

    // The endings of a picture: passed over before it took a number; not published (what was
    // placed is withdrawn); the run stops at it.
    Step passOver(const PicRecord &rec, const QString &status, const QString &reason)
    {
        say(m_ctx, status + rec.FileName);
        fail(rec, reason);
        return Step::Next;
    }
    Step notPublished(const PicRecord &rec, const QString &reason)
    {
        withdraw();
        fail(rec, reason);
        return Step::Next;
    }
    Step stopHere(const PicRecord &rec, const QString &message, const QString &reason)
    {
        withdraw();
        fail(rec, reason);
        stop(message);
        return Step::Stop;
    }
    Step databaseStop(const PicRecord &rec);

    // Undoes what this run did for a picture that is not published: its copy, its FTP file and
    // its preview, each only where it is still the file this run placed. What cannot be removed
    // stays in the journal for the next upload, and is named.
    void withdraw();
    // What this run placed for the picture belongs to its row from now on: the journal lets it go.
    void keep()
    {
        if (!m_entry.number.isEmpty())
            m_journal->clear(m_entry.number);
        forget();
    }
    // The files stay for an answer that may still come; so does the journal's entry, for the
    // next upload to settle by the row.
    void forget()
    {
        m_entry = UploadJournal::Entry();
        m_ftpPlaced = m_ftpLeftBehind = false;
    }
    void stop(const QString &message) { m_stopMessage = message; }
    // A line for the end message: a picture's reason, a file left behind.
    void note(const QString &line) { m_notes << line; }
    // A picture that failed, with its reason in the end message.
    void fail(const PicRecord &rec, const QString &reason)
    {
        ++m_failed;
        note(failedNote(rec.FileName, reason));
    }
    // The commit of the picture's row was sent and did not succeed: no answer in time, or
    // (failedCommit) a failure answered on a connection that still answers. Settled by the row.
    Step unknownCommit(const PicRecord &rec);
    Step failedCommit(const PicRecord &rec);
    // Whether the row was written cannot be told now: the files stay, named, and the run stops.
    Step keepUnknown(const PicRecord &rec, const QString &why);
    // What earlier runs no longer running (killed, or stopped before a commit was settled) left
    // in the journal, settled by library/uploadtakeback.h; each entry's outcome is named.
    void takeBackLeftovers();
    void reportSettled(const UploadJournal::Entry &e, const UploadTakeBack::Settled &s);
    QString refusedRowReason() const;

    WorkspaceContext &m_ctx;
    SJK &m_sjk;
    qint32 m_counter = 0;
    int m_published = 0;
    int m_failed = 0;
    int m_notReached = 0;
    QString m_stopMessage;
    QStringList m_notes;
    // Shared with each transaction's thread: its lock goes only when the last of them has ended.
    std::shared_ptr<UploadJournal::Run> m_journal;
    // What this run placed for the picture at hand (number empty: nothing yet); the FTP file is
    // in it from just before its store. m_ftpPlaced: stored whole; m_ftpLeftBehind: a store that
    // failed left a part the server would not remove.
    UploadJournal::Entry m_entry;
    bool m_ftpPlaced = false, m_ftpLeftBehind = false;
    std::unique_ptr<LibraryTransaction> m_transaction;
    // Planning ended because the server gave the picture's look up in a conflict (a deadlock
    // victim, a failed serialization), with the server's words.
    bool m_conflicted = false;
    QString m_conflict;
};

void UploadRun::withdraw()
{
    if (m_entry.number.isEmpty())
        return;
    UploadJournal::Entry rest = m_entry;
    if (!rest.ftp.isEmpty()) {
        if (m_ftpPlaced) {
            QString name = m_entry.ftp.path;
            name.remove(0, ConnectionSettings::FTPSQLValues[8].size());
            if (ShowPicModule::FtpRemovePic(name, ConnectionSettings::FTPSQLValues))
                rest.ftp = {};
            else
                note(ftpLeftoverNote(m_entry.ftp.path));
        } else if (!m_ftpLeftBehind) {
            rest.ftp = {}; // the store failed and the server holds nothing of it
        }
    }
    // The preview stays while the FTP file sent from it does: its bytes show that what the
    // server holds (whole or the start of it) is ours, when a later upload takes it back.
    for (UploadJournal::PlacedFile *f : {&rest.copy, &rest.preview}) {
        if (f == &rest.preview && !rest.ftp.isEmpty())
            continue;
        // Removed only while it is the very file the run created (the noted identity); gone, or
        // not that file (another's now, or never noted as placed), it is left alone.
        if (!f->isEmpty()
            && (!f->identity
                || UploadTakeBack::removeIfStill(f->path, *f->identity) != UploadTakeBack::LocalBack::Failed))
            *f = {};
    }
    if (rest.copy.isEmpty() && rest.ftp.isEmpty() && rest.preview.isEmpty())
        m_journal->clear(m_entry.number);
    else
        m_journal->note(rest);
    forget();
}

void UploadRun::takeBackLeftovers()
{
    UploadJournal::Leftover::Found found = UploadJournal::Leftover::collect();
    for (const UploadJournal::Leftover::Unreadable &u : std::as_const(found.unreadable))
        note(journalUnreadableNote(u.journal, u.movedTo));
    if (found.leftovers.empty())
        return;
    // The pictures this run is about to publish: a dead run's file lying at one of them stays.
    QStringList listed;
    for (const PicRecord &r : std::as_const(m_ctx.ws.Pics))
        if (takesPart(r))
            listed << r.Folder + r.FileName;
    UploadTakeBack::Settler settler(m_sjk, ConnectionSettings::FTPSQLValues, listed);
    settler.setOnTakingBack(
        [this](const UploadJournal::Entry &e) { say(m_ctx, QStringLiteral("收回中断的上传留下的文件: ") + e.fileName); });
    for (const auto &left : found.leftovers) {
        QList<UploadJournal::Entry> unresolved;
        for (const UploadJournal::Entry &e : left->entries()) {
            const UploadTakeBack::Settled settled = settler.settle(e);
            reportSettled(e, settled);
            if (settled.rest)
                unresolved << *settled.rest;
        }
        left->keepOnly(unresolved);
    }
}

void UploadRun::reportSettled(const UploadJournal::Entry &e, const UploadTakeBack::Settled &s)
{
    if (!s.removed.isEmpty())
        note(leftoverRemovedNote(e.fileName, e.number, s.removed));
    if (!s.changed.isEmpty())
        note(leftoverChangedNote(e.fileName, e.number, s.changed));
    if (!s.notProved.isEmpty())
        note(leftoverNotOursNote(e.fileName, e.number, s.notProved));
    if (!s.usedByRow.isEmpty())
        note(leftoverUsedByRowNote(e.fileName, e.number, s.usedByRow));
    if (!s.keptForRows.isEmpty())
        note(leftoverUnreachableNote(e.fileName, e.number, s.keptForRows, s.unreachable));
    if (!s.listed.isEmpty())
        note(leftoverListedNote(e.fileName, e.number, s.listed));
    if (!s.unsettled.isEmpty())
        note(leftoverUnknownNote(e.fileName, e.number, s.unsettled));
}

void UploadRun::run()
{
    StatusRoute route(m_ctx.ui);
    const FTP::ModeMemory ftpModes;
    const qint32 count = qint32(m_ctx.ws.Pics.size());
    if (!m_journal->open()) {
        platform::prompter().inform(journalStopMessage(UploadJournal::folder()));
        return;
    }
    takeBackLeftovers();
    for (qint32 i = 0; i < count && i < qint32(m_ctx.ws.Pics.size()); ++i) {
        platform::pumpEvents();
        m_ctx.ui.ShowJDT(count, i + 1);
        m_ctx.ui.setCaption(QStringLiteral("Tavrinshel  总 %1 第 %2").arg(count).arg(i + 1));
        if (i >= qint32(m_ctx.ws.Pics.size()))
            break;
        const PicRecord rec = m_ctx.ws.Pics.at(i);
        if (!takesPart(rec))
            continue;
        const Step step = picture(rec);
        m_transaction.reset(); // rolls back what was not committed, letting the picture's lock go
        if (step == Step::Stop) {
            for (qint32 j = i + 1; j < qint32(m_ctx.ws.Pics.size()); ++j)
                m_notReached += takesPart(m_ctx.ws.Pics.at(j)) ? 1 : 0;
            break;
        }
    }
    report();
}

void UploadRun::report()
{
    // A message box must fit the screen: a run where every picture of a large shoot failed names the
    // first ones and counts the lines; the pictures not published are still in the list, and the
    // next upload tries them again.
    constexpr qsizetype shownAtMost = 20;
    QStringList shown = m_notes.mid(0, shownAtMost);
    if (m_notes.size() > shownAtMost)
        shown << QStringLiteral("... 共 %1 条").arg(m_notes.size());
    const QString notes = shown.isEmpty() ? QString() : QLatin1Char('\n') + shown.join(QLatin1Char('\n'));
    if (!m_stopMessage.isEmpty())
        platform::prompter().inform(m_stopMessage + QLatin1Char('\n') + runSummary(m_published, m_failed, m_notReached)
                                    + notes);
    else if (m_failed > 0 || !notes.isEmpty())
        platform::prompter().inform(runSummary(m_published, m_failed, 0) + notes);
}

QString UploadRun::refusedRowReason() const
{
    if (m_sjk.lastFailure() == SJK::Failure::ConnectionLost) // the server did not refuse it
        return databaseReason(SJK::Failure::ConnectionLost);
    QString why = m_transaction ? m_transaction->lastError() : QString();
    why = why.section(QLatin1Char('\n'), 0, 0).left(200);
    return why.isEmpty() ? QStringLiteral("图库拒绝了此图片的记录") : QStringLiteral("图库拒绝了此图片的记录 (%1)").arg(why);
}

UploadRun::Step UploadRun::databaseStop(const PicRecord &rec)
{
    const SJK::Failure failure = m_sjk.lastFailure();
    if (failure == SJK::Failure::ConnectionLost) // this picture's connection only: the next one tries again
        return notPublished(rec, databaseReason(failure));
    const QString message = databaseStopMessage(m_sjk);
    const bool noTable = message == libraryStopMessage(LibraryStop::NoTable, m_sjk.IP或域名);
    return stopHere(rec, message, noTable ? QStringLiteral("图库中没有数据表 PICKU") : databaseReason(failure));
}

UploadRun::Step UploadRun::picture(const PicRecord &rec)
{
    Step outcome = Step::Next;
    m_conflicted = false;
    std::optional<Plan> planned = plan(rec, outcome);
    if (!planned && m_conflicted) {
        m_transaction.reset(); // rolled back by the server already
        m_conflicted = false;
        planned = plan(rec, outcome);
        if (!planned && m_conflicted) {
            fail(rec, m_conflict.isEmpty() ? QStringLiteral("图库因死锁放弃了此图片的查询，重试后仍然如此")
                                           : QStringLiteral("图库因死锁放弃了此图片的查询，重试后仍然如此 (%1)").arg(m_conflict));
            return Step::Next;
        }
    }
    if (!planned)
        return outcome;
    QString copyPath;
    if (const std::optional<Step> failed = place(rec, *planned, copyPath))
        return *failed;
    return commit(rec, *planned, copyPath);
}

std::optional<UploadRun::Plan> UploadRun::plan(const PicRecord &rec, Step &outcome)
{
    const auto ending = [&](Step step) {
        outcome = step;
        return std::nullopt;
    };
    if (!EditRules::isPlainFileName(rec.FileName))
        return ending(passOver(rec, QStringLiteral("文件名不正确,跳过: "), QStringLiteral("文件名不能用作文件名")));
    Surface pictureOut(Qt::black);
    PicDataModule::ThumbBytesToPic(rec.Thumb, pictureOut);
    if (rec.Thumb.isEmpty() || pictureOut.Picture().isNull())
        return ending(passOver(rec, QStringLiteral("没有缩略图,跳过: "), QStringLiteral("没有缩略图")));

    // The picture's lock, held from the look until its row is committed: a second upload of the
    // same picture waits here, then finds the row. The journal stays locked while the
    // transaction's thread lives, so no other upload settles this run's entries meanwhile.
    m_transaction = LibraryTransaction::begin(m_sjk);
    if (!m_transaction)
        return ending(databaseStop(rec));
    m_transaction->holdUntilEnded(m_journal);
    // A deadlock victim (or a failed serialization) is this picture's matter, not the library's:
    // nothing is placed yet, so the picture is tried once more, then fails with its reason.
    const auto lookFailed = [&] {
        if (m_sjk.lastFailure() == SJK::Failure::Refused && m_sjk.lastConflict()) {
            m_conflict = m_sjk.lastError().section(QLatin1Char('\n'), 0, 0).left(200);
            m_conflicted = true;
            return ending(Step::Next);
        }
        return ending(databaseStop(rec));
    };
    if (!lockPicture(*m_transaction, rec.FileMD5)) {
        if (m_sjk.lastFailure() == SJK::Failure::TimedOut && m_transaction->answered())
            return ending(notPublished(rec, QStringLiteral("另一个上传正在发布同一张图片，等待超时")));
        return lookFailed();
    }
    std::unique_ptr<Recordset> held =
        m_transaction->select(QStringLiteral("select * from PICKU where FileMD5=?"), {rec.FileMD5});
    if (!held)
        return lookFailed();
    if (held->RecordCount() >= 1) {
        say(m_ctx, QStringLiteral("此图片已经入库: ") + rec.FileName);
        return ending(Step::Next);
    }
    say(m_ctx, QStringLiteral("确认此图片未入库: ") + rec.FileName);
    if (rec.FileName.size() > kLibraryNameLength || rec.NewName.size() > kLibraryNameLength
        || rec.ClassName.size() > kLibraryNameLength)
        return ending(passOver(rec, QStringLiteral("名称超过%1个字符,跳过: ").arg(kLibraryNameLength),
                               QStringLiteral("名称超过%1个字符").arg(kLibraryNameLength)));

    const qint32 number = m_sjk.获得编号();
    if (number <= 0) {
        if (databaseStopsAnswering(m_sjk) || m_sjk.lastFailure() == SJK::Failure::ConnectionLost)
            return ending(databaseStop(rec));
        const QString why = m_sjk.lastError().section(QLatin1Char('\n'), 0, 0).left(200);
        return ending(notPublished(rec, why.isEmpty() || m_sjk.lastFailure() != SJK::Failure::Refused
                                            ? QStringLiteral("没有取得图片编号")
                                            : QStringLiteral("没有取得图片编号 (%1)").arg(why)));
    }
    Plan p;
    p.number = QString::number(number);
    say(m_ctx, QStringLiteral("获取编号成功,编号: ") + p.number);

    p.jpgName = p.number + QStringLiteral(".jpg");
    p.jpg = m_sjk.本地小图地址v + p.jpgName;
    if (platform::foundAs(p.jpg) || platform::entryExists(p.jpg)) // another's preview is left alone
        return ending(notPublished(rec, QStringLiteral("缩略图文件名已被占用: ") + p.jpg));
    p.preview = SaveAsJpg::encodeJpg(pictureOut.Picture(), 80);
    if (p.preview.isEmpty())
        return ending(notPublished(rec, QStringLiteral("缩略图无法生成")));
    p.previewMd5 = WINMD5::BytesMD5Hex(p.preview);
    return p;
}

std::optional<UploadRun::Step> UploadRun::place(const PicRecord &rec, const Plan &plan, QString &copyPath)
{
    // The preview: noted by its name before it is created, never over a file that appeared since
    // the look (put in place only where no entry of that name exists), and noted again with the
    // identity of the file created.
    const ConnectionSettings::Values &ftpValues = ConnectionSettings::FTPSQLValues;
    m_entry.number = plan.number;
    m_entry.fileName = rec.FileName;
    m_entry.pictureMd5 = rec.FileMD5;
    m_entry.preview = {plan.jpg, plan.preview.size(), plan.previewMd5, std::nullopt, UploadJournal::now()};
    m_entry.ftpServer = UploadTakeBack::ftpServerOf(ftpValues);
    if (!m_journal->note(m_entry))
        return notPublished(rec, journalWriteReason());
    platform::AtomicFile previewFile(plan.jpg, platform::Placement::NoReplace);
    const bool written = previewFile.create() && previewFile.write(plan.preview) == plan.preview.size();
    if (!(written && previewFile.commit()) && !previewFile.placed()) {
        const bool taken = previewFile.errorNumber() == EEXIST || platform::entryExists(plan.jpg);
        return notPublished(rec, taken ? QStringLiteral("缩略图文件名已被占用: ") + plan.jpg
                                       : QStringLiteral("缩略图无法写入: ") + plan.jpg);
    }
    m_entry.preview = {plan.jpg, plan.preview.size(), plan.previewMd5, previewFile.placedIdentity()};
    if (!m_journal->note(m_entry))
        return notPublished(rec, journalWriteReason());

    // The FTP file: noted once its name is found free, just before it is stored.
    const QString ftpName = ftpValues[8] + plan.jpgName;
    const auto beforeStore = [&] {
        m_entry.ftp = {ftpName, plan.preview.size(), plan.previewMd5, std::nullopt};
        if (m_journal->note(m_entry))
            return true;
        m_entry.ftp = {};
        return false;
    };
    QString leftBehind, reply;
    const ShowPicModule::FtpResult sent =
        ShowPicModule::FtpUpload(plan.jpgName, plan.jpg, ftpValues, &leftBehind, &reply, beforeStore);
    if (!leftBehind.isEmpty()) {
        m_ftpLeftBehind = true; // stays in the journal for the next upload to take back
        note(ftpLeftoverNote(leftBehind));
    }
    switch (sent) {
    case ShowPicModule::FtpResult::Uploaded:
        break;
    case ShowPicModule::FtpResult::NameTaken:
        withdraw();
        ++m_failed;
        note(ftpNameTakenNote(ftpName, rec.FileName));
        return Step::Next;
    case ShowPicModule::FtpResult::CannotLook:
        return notPublished(rec, QStringLiteral("FTP服务器无法查明 %1 是否已存在 (%2)").arg(ftpName, reply));
    case ShowPicModule::FtpResult::Refused:
        return notPublished(rec, ftpRefusedReason(reply));
    case ShowPicModule::FtpResult::Withheld:
        return notPublished(rec, journalWriteReason());
    case ShowPicModule::FtpResult::NoConnection:
        return stopHere(rec, ftpStopMessage(false, ftpValues[0]), QStringLiteral("连接FTP服务器失败"));
    case ShowPicModule::FtpResult::NoAnswer:
        return stopHere(rec, ftpStopMessage(true, ftpValues[0]), QStringLiteral("FTP服务器没有响应"));
    }
    m_ftpPlaced = true;

    // The copy of the original, noted once in place with the identity of the file created.
    const QString originalsFolder = m_sjk.本地大图地址v;
    copyPath = originalsFolder + rec.FileName;
    if (originalsFolder + rec.FileName == rec.Folder + rec.FileName) {
        // The picture lies in the originals folder already: not copied, and its row names that
        // file, which must still be there and hold the bytes of the record's MD5.
        int error = 0;
        switch (checkInPlace(copyPath, rec.FileMD5, error)) {
        case InPlace::Ok:
            return std::nullopt;
        case InPlace::Gone:
            return notPublished(rec, QStringLiteral("图片文件不在了: ") + copyPath);
        case InPlace::NotRegular:
            return notPublished(rec, QStringLiteral("图片不是普通文件: ") + copyPath);
        case InPlace::Unreadable:
            return notPublished(rec, error == 0 ? QStringLiteral("图片文件无法读取: ") + copyPath
                                                : QStringLiteral("图片文件无法读取: %1 (%2)")
                                                      .arg(copyPath, QString::fromLocal8Bit(std::strerror(error))));
        case InPlace::Changed:
            break;
        }
        return notPublished(rec, changedReason(rec));
    }
    const qsizetype dot = rec.FileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : m_sjk.获得后缀名(rec.FileName);
    const QString base = dot < 0 ? rec.FileName : m_sjk.获得没有后缀名的文件名(rec.FileName);
    QString suffix;
    int error = 0;
    bool unnoted = false;
    const auto noteName = [&](const QString &path) { // the name, before the file is created
        m_entry.copy = {path, -1, rec.FileMD5, std::nullopt, UploadJournal::now()};
        unnoted = !m_journal->note(m_entry);
        return !unnoted;
    };
    bool changed = false;
    const std::optional<PlacedCopy> placed = placeCopy(rec.Folder + rec.FileName, originalsFolder, base, ext,
                                                       rec.FileMD5, m_counter, suffix, error, changed, noteName);
    if (!placed && unnoted)
        return notPublished(rec, journalWriteReason());
    if (!placed && changed)
        return notPublished(rec, changedReason(rec));
    if (!placed)
        return notPublished(rec, QStringLiteral("原图无法复制到 %1 (%2)")
                                     .arg(originalsFolder, QString::fromLocal8Bit(std::strerror(error))));
    m_entry.copy = {placed->path, placed->identity.size, placed->md5, placed->identity};
    if (!m_journal->note(m_entry))
        return notPublished(rec, journalWriteReason());
    copyPath = placed->path;
    return std::nullopt;
}

UploadRun::Step UploadRun::commit(const PicRecord &rec, const Plan &plan, const QString &copyPath)
{
    if (!PicDataModule::InsertPicRow(*m_transaction, rec.ClassName, rec.NewName, plan.jpg, rec.FileName, copyPath,
                                     rec.FileMD5, plan.number)) {
        if (databaseStopsAnswering(m_sjk))
            return databaseStop(rec);
        return notPublished(rec, refusedRowReason());
    }
    switch (m_transaction->commit()) {
    case SJK::WriteOutcome::Written:
        keep();
        ++m_published;
        return Step::Next;
    case SJK::WriteOutcome::NotWritten: // the transaction was over before the commit: nothing sent
        return notPublished(rec, refusedRowReason());
    case SJK::WriteOutcome::Unknown:
        break;
    }
    return unknownCommit(rec);
}

UploadRun::Step UploadRun::failedCommit(const PicRecord &rec)
{
    // The commit was sent and failed with an answer: the server may have carried it out all the
    // same (through FreeTDS the request after a done commit can fail on its own). The row,
    // looked up under the picture's lock (free once that commit is over), settles it.
    const QString answer = m_transaction->lastError().section(QLatin1Char('\n'), 0, 0).left(200);
    const std::optional<bool> there = PicDataModule::PicRowExistsUnderLock(m_entry.number, rec.FileMD5);
    if (there && *there) {
        note(commitFailedRowFoundNote(rec.FileName, m_entry.number, answer));
        keep();
        ++m_published;
        return Step::Next;
    }
    if (there)
        return notPublished(rec, refusedRowReason()); // proved absent: the server refused it
    return keepUnknown(rec, databaseStopMessage(m_sjk));
}

UploadRun::Step UploadRun::unknownCommit(const PicRecord &rec)
{
    using State = LibraryTransaction::CommitState;
    // Where the commit stood before the look: a commit that ends during the look is not seen by
    // it, so only a commit already over when the look began makes the look's answer final.
    const State before = m_transaction->commitState();
    if (before == State::Committed) {
        keep();
        ++m_published;
        return Step::Next;
    }
    if (before == State::Failed)
        return failedCommit(rec);
    const std::optional<bool> there = PicDataModule::PicRowExists(m_entry.number);
    const State after = m_transaction->commitState();
    if ((there && *there) || after == State::Committed) {
        keep();
        ++m_published;
        return Step::Next;
    }
    if (after == State::Failed)
        return failedCommit(rec);
    // Not proved absent for good: the commit may still land (or its answer was lost).
    return keepUnknown(rec, there ? libraryStopMessage(LibraryStop::TimedOut, m_sjk.IP或域名) : databaseStopMessage(m_sjk));
}

UploadRun::Step UploadRun::keepUnknown(const PicRecord &rec, const QString &why)
{
    // The files stay, named; the journal keeps them for the next upload, which settles them by
    // the row under the picture's lock (this transaction's thread holds the journal until it
    // ends).
    QStringList kept{m_entry.preview.path};
    if (!m_entry.copy.isEmpty())
        kept << m_entry.copy.path;
    kept << m_entry.ftp.path;
    ++m_failed;
    note(rowUnknownNote(rec.FileName, m_entry.number, kept));
    forget();
    stop(why);
    return Step::Stop;
}

void uploadRun(WorkspaceContext &ctx)
{
    SJK *sjk = SJKObj.get();
    const QString thumbFolder = sjk ? sjk->本地小图地址v : QString();
    const QString originalsFolder = sjk ? sjk->本地大图地址v : QString();
    platform::Prompter &p = platform::prompter();

    if (thumbFolder.isEmpty()) {
        p.inform(QStringLiteral("本地小图地址不能为空"));
        return;
    }
    if (originalsFolder.isEmpty()) {
        p.inform(QStringLiteral("本地大图地址不能为空"));
        return;
    }
    if (!QFileInfo(thumbFolder).isDir()) {
        p.inform(QStringLiteral("本地小图地址不正确"));
        return;
    }
    if (!QFileInfo(originalsFolder).isDir()) {
        p.inform(QStringLiteral("本地大图地址不正确"));
        return;
    }
    for (const PicRecord &r : std::as_const(ctx.ws.Pics)) {
        if (!platform::foundAs(r.Folder + r.FileName)) {
            p.inform(QStringLiteral("找不到原图: ") + r.Folder + r.FileName);
            return;
        }
    }
    if (!p.askOkCancel(QStringLiteral("是否把缩略图上传到服务器?")))
        return;
    UploadRun(ctx, *sjk).run();
}

} // namespace

QString libraryUnreachableMessage(const QString &address)
{
    return libraryStopMessage(LibraryStop::Unreachable, address);
}

QString libraryStopMessage(LibraryStop why, const QString &address)
{
    switch (why) {
    case LibraryStop::NoTable:
        return QStringLiteral("图库 %1 中没有数据表 PICKU，上传已停止").arg(address);
    case LibraryStop::TimedOut:
        return QStringLiteral("图库 %1 没有及时响应，上传已停止").arg(address);
    case LibraryStop::Refused:
        return QStringLiteral("图库 %1 拒绝了查询，上传已停止").arg(address);
    case LibraryStop::Unreachable:
        break;
    }
    return QStringLiteral("连接图库 %1 失败，上传已停止").arg(address);
}

QString ftpStopMessage(bool stoppedAnswering, const QString &host)
{
    return stoppedAnswering ? QStringLiteral("FTP服务器 %1 没有响应，上传已停止").arg(host)
                            : QStringLiteral("连接FTP服务器 %1 失败，上传已停止").arg(host);
}

QString ftpLeftoverNote(const QString &fullRemoteName)
{
    return QStringLiteral("FTP服务器上留下了文件 %1，无法删除").arg(fullRemoteName);
}

QString ftpNameTakenNote(const QString &fullRemoteName, const QString &fileName)
{
    return QStringLiteral("FTP服务器上已有同名文件 %1，图片 %2 未上传").arg(fullRemoteName, fileName);
}

QString rowUnknownNote(const QString &fileName, const QString &number, const QStringList &kept)
{
    return QStringLiteral("无法确定图片 %1 (编号 %2) 是否已入库，保留: %3").arg(fileName, number, kept.join(QStringLiteral(", ")));
}

QString commitFailedRowFoundNote(const QString &fileName, const QString &number, const QString &answer)
{
    return answer.isEmpty()
        ? QStringLiteral("图库对图片 %1 (编号 %2) 的提交报告了失败，但查得记录已入库，文件保留").arg(fileName, number)
        : QStringLiteral("图库对图片 %1 (编号 %2) 的提交报告了失败 (%3)，但查得记录已入库，文件保留").arg(fileName, number, answer);
}

QString failedNote(const QString &fileName, const QString &reason)
{
    return QStringLiteral("图片 %1 未入库: %2").arg(fileName, reason);
}

QString leftoverRemovedNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 未入库，已收回: %3").arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString leftoverChangedNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 的文件已被改动，未删除: %3")
        .arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString leftoverUnknownNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("无法处理中断的上传留下的图片 %1 (编号 %2)，保留: %3").arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString leftoverNotOursNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 的文件不能证明是那次上传所建，未删除: %3")
        .arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString leftoverUsedByRowNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 的文件已由图库中的记录使用，未删除: %3")
        .arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString leftoverUnreachableNote(const QString &fileName, const QString &number, const QStringList &files,
                                const QStringList &unreachable)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 的文件未删除: 图库中同一图片的记录指向本机无法访问的 %3，保留: %4")
        .arg(fileName, number, unreachable.join(QStringLiteral(", ")), files.join(QStringLiteral(", ")));
}

QString leftoverListedNote(const QString &fileName, const QString &number, const QStringList &files)
{
    return QStringLiteral("中断的上传留下的图片 %1 (编号 %2) 的文件在本次上传的图片之中，保留: %3")
        .arg(fileName, number, files.join(QStringLiteral(", ")));
}

QString journalUnreadableNote(const QString &journal, const QString &movedTo)
{
    return movedTo.isEmpty()
        ? QStringLiteral("上传记录 %1 无法读取，也无法移开；其中记下的文件未处理").arg(journal)
        : QStringLiteral("上传记录 %1 无法读取，已移到 %2；其中记下的文件未处理").arg(journal, movedTo);
}

QString journalStopMessage(const QString &folder)
{
    return QStringLiteral("无法写入上传记录 %1，上传没有开始").arg(folder);
}

QString runSummary(int published, int failed, int notReached)
{
    QString text = QStringLiteral("上传结束: %1 张图片已入库，%2 张失败").arg(published).arg(failed);
    if (notReached > 0)
        text += QStringLiteral("，%1 张未上传").arg(notReached);
    return text;
}

UploadStart MnDataSanChan(WorkspaceContext &ctx)
{
    if (!SJKObj || !SJKObj->是否登录成功v)
        return UploadStart::NeedsLogin;
    auto run = ctx.guard.tryStart(RunGuard::ThumbnailBox::Unused);
    if (!run)
        return UploadStart::Busy;
    endSearch(ctx);
    uploadRun(ctx);
    return UploadStart::Ran;
}

void UploadThumbsToLibrary(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart(RunGuard::ThumbnailBox::Unused);
    if (!run)
        return;
    uploadRun(ctx);
}

ConnectionTestResult CheckConnection(WorkspaceContext &ctx, bool ticked)
{
    if (!ticked) {
        ctx.ui.setStatus(QString());
        return {kLampNone, false};
    }
    SJK *sjk = SJKObj.get();
    if (!sjk)
        return {kLampTesting, false}; // nothing to ask: the test ends where it stands
    if (!sjk->查询数据表是否存在(sjk->数据库名称, QStringLiteral("PICKU"))) {
        ctx.ui.setStatus(QStringLiteral("连接 ") + sjk->IP或域名 + QStringLiteral(" 失败"));
        return {kLampFailed, true};
    }
    ctx.ui.setStatus(QStringLiteral("已经连接上 ") + sjk->IP或域名);
    return {kLampOk, false};
}

} // namespace UploadCommands
