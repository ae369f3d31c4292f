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
#include "workspace/editrules.h"
#include "workspace/uploadjournal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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
// program at that moment. Never replaces a file. beforePlacing is told each name before the copy
// is put there (false gives up). The path it got, or nothing (nothing is left behind; error says
// why, 0 when beforePlacing gave up).
std::optional<QString> placeCopy(const QString &original, const QString &folder, const QString &base,
                                 const QString &ext, qint32 &counter, QString &suffix,
                                 const std::function<bool(const QString &)> &beforePlacing, int &error)
{
    error = 0;
    QFile in(original);
    if (!in.open(QIODevice::ReadOnly)) {
        error = EIO;
        return std::nullopt;
    }
    struct stat st {};
    std::optional<mode_t> mode;
    if (::fstat(in.handle(), &st) == 0)
        mode = st.st_mode & 0777;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const QString path = folder + base + suffix + ext;
        platform::removeLeftovers(path); // what a killed upload left for this name
        if (!beforePlacing(path))
            return std::nullopt;
        platform::AtomicFile out(path, platform::Placement::NoReplace, mode);
        bool ok = out.create() && in.seek(0);
        while (ok) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = out.write(buffer.constData(), n) == n;
        }
        if (ok && out.commit())
            return path;
        // Only the flush of the folder failed after our own rename put the copy in place: the
        // file there is ours. A file found there otherwise (another computer's on a shared
        // folder) is never taken for the copy.
        if (out.placed())
            return path;
        error = out.errorNumber() != 0 ? out.errorNumber() : EIO;
        if (error != EEXIST || counter == std::numeric_limits<qint32>::max())
            return std::nullopt;
        ++counter;
        suffix = QString::number(counter);
    }
}

// One run of the upload over ctx.ws.Pics, once the checks before the question have passed.
class UploadRun
{
public:
    UploadRun(WorkspaceContext &ctx, SJK &sjk) : m_ctx(ctx), m_sjk(sjk) {}

    void run();

private:
    enum class Step { Next, Stop };
    Step picture(const PicRecord &rec);
    // Undoes what this run did for a picture that is not published: its copy, its FTP file and
    // its preview, each only where this run placed it. What cannot be removed stays in the
    // journal for the next upload, and is named.
    void withdraw();
    // What this run placed for the picture belongs to its row from now on: the journal lets it go.
    void keep()
    {
        if (!m_entry.number.isEmpty())
            m_journal.clear(m_entry.number);
        forget();
    }
    // The files stay for an answer that may still come; so does the journal's entry, for the
    // next upload to settle by the row.
    void forget()
    {
        m_entry = UploadJournal::Entry();
        m_previewPlaced = m_ftpPlaced = m_copyPlaced = false;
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
    // The commit of the picture's row got no answer in time.
    Step unknownCommit(const PicRecord &rec);
    // What earlier runs no longer running (killed, or stopped before a commit was settled) left
    // in the journal.
    void takeBackLeftovers();
    QString refusedRowReason() const;

    WorkspaceContext &m_ctx;
    SJK &m_sjk;
    qint32 m_counter = 0;
    int m_published = 0;
    int m_failed = 0;
    int m_notReached = 0;
    QString m_stopMessage;
    QStringList m_notes;
    UploadJournal::Run m_journal;
    // What this run is placing for the picture at hand (number empty: nothing yet), and which of
    // those files it did place.
    UploadJournal::Entry m_entry;
    bool m_previewPlaced = false, m_ftpPlaced = false, m_copyPlaced = false;
    std::unique_ptr<LibraryTransaction> m_transaction;
};

void UploadRun::withdraw()
{
    if (m_entry.number.isEmpty())
        return;
    UploadJournal::Entry rest = m_entry;
    const auto removeLocal = [](const QString &path) { return QFile::remove(path) || !platform::entryExists(path); };
    if (!m_copyPlaced || removeLocal(m_entry.copy.path))
        rest.copy = {};
    if (m_ftpPlaced) {
        QString name = m_entry.ftp.path;
        name.remove(0, ConnectionSettings::FTPSQLValues[8].size());
        if (ShowPicModule::FtpRemovePic(name, ConnectionSettings::FTPSQLValues))
            rest.ftp = {};
        else
            note(ftpLeftoverNote(m_entry.ftp.path));
    } else {
        rest.ftp = {};
    }
    if (!m_previewPlaced || removeLocal(m_entry.preview.path))
        rest.preview = {};
    if (rest.copy.isEmpty() && rest.ftp.isEmpty() && rest.preview.isEmpty())
        m_journal.clear(m_entry.number);
    else
        m_journal.note(rest);
    forget();
}

void UploadRun::takeBackLeftovers()
{
    using UploadJournal::PlacedFile;
    const auto sameFile = [](const PlacedFile &f) {
        QFile file(f.path);
        if (!file.open(QIODevice::ReadOnly) || file.size() != f.size)
            return false;
        QCryptographicHash md5(QCryptographicHash::Md5);
        return md5.addData(&file) && md5.result().toHex().compare(f.md5.toLatin1(), Qt::CaseInsensitive) == 0;
    };
    for (const auto &left : UploadJournal::Leftover::collect()) {
        QList<UploadJournal::Entry> unresolved;
        for (const UploadJournal::Entry &e : left->entries()) {
            const std::optional<bool> there = PicDataModule::PicRowExists(e.number);
            QStringList files;
            for (const PlacedFile *f : {&e.preview, &e.copy, &e.ftp})
                if (!f->isEmpty())
                    files << f->path;
            if (!there) {
                unresolved << e;
                note(leftoverUnknownNote(e.fileName, e.number, files));
                continue;
            }
            if (*there)
                continue; // its row is in the library: the files are its own
            say(m_ctx, QStringLiteral("收回中断的上传留下的文件: ") + e.fileName);
            UploadJournal::Entry rest = e;
            QStringList changed, removed;
            for (PlacedFile *f : {&rest.preview, &rest.copy}) {
                if (f->isEmpty())
                    continue;
                if (!platform::entryExists(f->path)) {
                    *f = {};
                } else if (!sameFile(*f)) {
                    changed << f->path; // no longer the file that run placed
                    *f = {};
                } else if (QFile::remove(f->path)) {
                    removed << f->path;
                    *f = {};
                }
            }
            if (!rest.ftp.isEmpty()) {
                const ConnectionSettings::Values &values = ConnectionSettings::FTPSQLValues;
                const bool sameServer = rest.ftpServer == values[0] + QLatin1Char(':') + platform::trimBlanks(values[1]);
                const ShowPicModule::TakeBack back = sameServer
                    ? ShowPicModule::FtpTakeBack(rest.ftp.path, rest.ftp.size, rest.ftp.md5, values)
                    : ShowPicModule::TakeBack::CannotTell;
                if (back == ShowPicModule::TakeBack::Removed)
                    removed << rest.ftp.path;
                if (back == ShowPicModule::TakeBack::Different)
                    changed << rest.ftp.path;
                if (back != ShowPicModule::TakeBack::CannotTell)
                    rest.ftp = {};
            }
            if (!removed.isEmpty())
                note(leftoverRemovedNote(e.fileName, e.number, removed));
            if (!changed.isEmpty())
                note(leftoverChangedNote(e.fileName, e.number, changed));
            QStringList remaining;
            for (const PlacedFile *f : {&rest.preview, &rest.copy, &rest.ftp})
                if (!f->isEmpty())
                    remaining << f->path;
            if (!remaining.isEmpty()) {
                unresolved << rest;
                note(leftoverUnknownNote(e.fileName, e.number, remaining));
            }
        }
        left->keepOnly(unresolved);
    }
}

void UploadRun::run()
{
    StatusRoute route(m_ctx.ui);
    const FTP::ModeMemory ftpModes;
    const qint32 count = qint32(m_ctx.ws.Pics.size());
    if (!m_journal.open()) {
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

UploadRun::Step UploadRun::picture(const PicRecord &rec)
{
    const auto passOver = [&](const QString &status, const QString &reason) {
        say(m_ctx, status + rec.FileName);
        fail(rec, reason);
        return Step::Next;
    };
    const auto notPublished = [&](const QString &reason) {
        withdraw();
        fail(rec, reason);
        return Step::Next;
    };
    const auto stopHere = [&](const QString &message, const QString &reason) {
        withdraw();
        fail(rec, reason);
        stop(message);
        return Step::Stop;
    };
    const auto databaseStop = [&] {
        const SJK::Failure failure = m_sjk.lastFailure();
        if (failure == SJK::Failure::ConnectionLost) // this picture's connection only: the next one tries again
            return notPublished(databaseReason(failure));
        const QString message = databaseStopMessage(m_sjk);
        const bool noTable = message == libraryStopMessage(LibraryStop::NoTable, m_sjk.IP或域名);
        return stopHere(message, noTable ? QStringLiteral("图库中没有数据表 PICKU") : databaseReason(failure));
    };

    if (!EditRules::isPlainFileName(rec.FileName))
        return passOver(QStringLiteral("文件名不正确,跳过: "), QStringLiteral("文件名不能用作文件名"));
    Surface pictureOut(Qt::black);
    PicDataModule::ThumbBytesToPic(rec.Thumb, pictureOut);
    if (rec.Thumb.isEmpty() || pictureOut.Picture().isNull())
        return passOver(QStringLiteral("没有缩略图,跳过: "), QStringLiteral("没有缩略图"));

    // The picture's lock, held from the look until its row is committed: a second upload of the
    // same picture waits here, then finds the row.
    m_transaction = LibraryTransaction::begin(m_sjk);
    if (!m_transaction)
        return databaseStop();
    if (!m_transaction->lockPicture(rec.FileMD5)) {
        if (m_sjk.lastFailure() == SJK::Failure::TimedOut && m_transaction->answered())
            return notPublished(QStringLiteral("另一个上传正在发布同一张图片，等待超时"));
        return databaseStop();
    }
    std::unique_ptr<Recordset> held =
        m_transaction->select(QStringLiteral("select * from PICKU where FileMD5=?"), {rec.FileMD5});
    if (!held)
        return databaseStop();
    if (held->RecordCount() >= 1) {
        say(m_ctx, QStringLiteral("此图片已经入库: ") + rec.FileName);
        return Step::Next;
    }
    say(m_ctx, QStringLiteral("确认此图片未入库: ") + rec.FileName);
    if (rec.FileName.size() > kLibraryNameLength || rec.NewName.size() > kLibraryNameLength
        || rec.ClassName.size() > kLibraryNameLength)
        return passOver(QStringLiteral("名称超过%1个字符,跳过: ").arg(kLibraryNameLength),
                        QStringLiteral("名称超过%1个字符").arg(kLibraryNameLength));

    const QString originalsFolder = m_sjk.本地大图地址v;
    const bool inOriginalsFolder = originalsFolder + rec.FileName == rec.Folder + rec.FileName;
    const qsizetype dot = rec.FileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : m_sjk.获得后缀名(rec.FileName);
    const QString base = dot < 0 ? rec.FileName : m_sjk.获得没有后缀名的文件名(rec.FileName);

    const qint32 number = m_sjk.获得编号();
    if (number <= 0) {
        if (databaseStopsAnswering(m_sjk) || m_sjk.lastFailure() == SJK::Failure::ConnectionLost)
            return databaseStop();
        const QString why = m_sjk.lastError().section(QLatin1Char('\n'), 0, 0).left(200);
        return notPublished(why.isEmpty() || m_sjk.lastFailure() != SJK::Failure::Refused
                                ? QStringLiteral("没有取得图片编号")
                                : QStringLiteral("没有取得图片编号 (%1)").arg(why));
    }
    const QString picNo = QString::number(number);
    say(m_ctx, QStringLiteral("获取编号成功,编号: ") + picNo);

    const QString jpgName = picNo + QStringLiteral(".jpg");
    const QString jpg = m_sjk.本地小图地址v + jpgName;
    if (platform::foundAs(jpg) || platform::entryExists(jpg))
        return notPublished(QStringLiteral("缩略图文件名已被占用: ") + jpg); // another's preview is left alone
    const QByteArray preview = SaveAsJpg::encodeJpg(pictureOut.Picture(), 80);
    if (preview.isEmpty())
        return notPublished(QStringLiteral("缩略图无法生成"));

    // What this picture is about to place, noted before any of it is placed.
    const ConnectionSettings::Values &ftpValues = ConnectionSettings::FTPSQLValues;
    const QString previewMd5 = QString::fromLatin1(QCryptographicHash::hash(preview, QCryptographicHash::Md5).toHex());
    m_entry.number = picNo;
    m_entry.fileName = rec.FileName;
    m_entry.preview = {jpg, preview.size(), previewMd5};
    m_entry.ftp = {ftpValues[8] + jpgName, preview.size(), previewMd5};
    m_entry.ftpServer = ftpValues[0] + QLatin1Char(':') + platform::trimBlanks(ftpValues[1]);
    if (!m_journal.note(m_entry))
        return notPublished(QStringLiteral("无法写入上传记录 ") + UploadJournal::folder());

    // Never over a file that appeared since the look: the preview is put in place only where no
    // entry of that name exists.
    if (!platform::writeFileAtomically(jpg, preview, platform::Placement::NoReplace)) {
        const bool taken = platform::entryExists(jpg);
        return notPublished(taken ? QStringLiteral("缩略图文件名已被占用: ") + jpg
                                  : QStringLiteral("缩略图无法写入: ") + jpg);
    }
    m_previewPlaced = true;

    QString leftBehind, reply;
    const ShowPicModule::FtpResult sent = ShowPicModule::FtpUpload(jpgName, jpg, ftpValues, &leftBehind, &reply);
    if (!leftBehind.isEmpty())
        note(ftpLeftoverNote(leftBehind));
    switch (sent) {
    case ShowPicModule::FtpResult::Uploaded:
        break;
    case ShowPicModule::FtpResult::NameTaken:
        withdraw();
        ++m_failed;
        note(ftpNameTakenNote(ftpValues[8] + jpgName, rec.FileName));
        return Step::Next;
    case ShowPicModule::FtpResult::CannotLook:
        return notPublished(QStringLiteral("FTP服务器无法查明 %1 是否已存在 (%2)").arg(ftpValues[8] + jpgName, reply));
    case ShowPicModule::FtpResult::Refused:
        return notPublished(ftpRefusedReason(reply));
    case ShowPicModule::FtpResult::NoConnection:
        return stopHere(ftpStopMessage(false, ftpValues[0]), QStringLiteral("连接FTP服务器失败"));
    case ShowPicModule::FtpResult::NoAnswer:
        return stopHere(ftpStopMessage(true, ftpValues[0]), QStringLiteral("FTP服务器没有响应"));
    }
    m_ftpPlaced = true;

    QString copyPath = originalsFolder + rec.FileName;
    if (!inOriginalsFolder) {
        QString suffix;
        int error = 0;
        const auto beforePlacing = [&](const QString &path) {
            m_entry.copy = {path, QFileInfo(rec.Folder + rec.FileName).size(), rec.FileMD5};
            return m_journal.note(m_entry);
        };
        const std::optional<QString> placed =
            placeCopy(rec.Folder + rec.FileName, originalsFolder, base, ext, m_counter, suffix, beforePlacing, error);
        if (!placed)
            return notPublished(error == 0 ? QStringLiteral("无法写入上传记录 ") + UploadJournal::folder()
                                           : QStringLiteral("原图无法复制到 %1 (%2)")
                                                 .arg(originalsFolder, QString::fromLocal8Bit(std::strerror(error))));
        copyPath = *placed;
        m_copyPlaced = true;
    }

    if (!PicDataModule::InsertPicRow(*m_transaction, rec.ClassName, rec.NewName, jpg, rec.FileName, copyPath,
                                     rec.FileMD5, picNo)) {
        if (databaseStopsAnswering(m_sjk))
            return databaseStop();
        return notPublished(refusedRowReason());
    }
    switch (m_transaction->commit()) {
    case SJK::WriteOutcome::Written:
        keep();
        ++m_published;
        return Step::Next;
    case SJK::WriteOutcome::NotWritten:
        return notPublished(refusedRowReason());
    case SJK::WriteOutcome::Unknown:
        break;
    }
    return unknownCommit(rec);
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
    if (before == State::Refused) {
        withdraw();
        fail(rec, refusedRowReason());
        return Step::Next;
    }
    const std::optional<bool> there = PicDataModule::PicRowExists(m_entry.number);
    const State after = m_transaction->commitState();
    if ((there && *there) || after == State::Committed) {
        keep();
        ++m_published;
        return Step::Next;
    }
    if (after == State::Refused) {
        withdraw();
        fail(rec, refusedRowReason());
        return Step::Next;
    }
    // Not proved absent for good: the commit may still land (or its answer was lost). The files
    // stay, named; the journal keeps them for the next upload, which settles them by the row.
    const QString why = there ? libraryStopMessage(LibraryStop::TimedOut, m_sjk.IP或域名) : databaseStopMessage(m_sjk);
    QStringList kept{m_entry.preview.path};
    if (m_copyPlaced)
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
