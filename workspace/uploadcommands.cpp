#include "workspace/uploadcommands.h"

#include "imaging/picdatamodule.h"
#include "imaging/saveasjpg.h"
#include "imaging/surface.h"
#include "library/ftp.h"
#include "library/publish.h"
#include "library/sjkmodule.h"
#include "platform/atomicfile.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "workspace/editrules.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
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

bool takesPart(const PicRecord &r) { return platform::leadingNumber(r.Valid) == 1.0; }

// Whether the library holds the MD5; nothing when the library cannot be asked.
std::optional<bool> libraryHolds(SJK &sjk, const QString &md5)
{
    std::unique_ptr<Recordset> rs = sjk.SelectSQL(QStringLiteral("select * from PICKU where FileMD5=?"), {md5});
    if (!rs)
        return std::nullopt;
    const bool found = rs->RecordCount() >= 1;
    rs->Close();
    return found;
}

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
        break;
    }
    return libraryStopMessage(LibraryStop::Unreachable, sjk.IP或域名);
}

bool databaseStopsAnswering(const SJK &sjk)
{
    return sjk.lastFailure() == SJK::Failure::NoConnection || sjk.lastFailure() == SJK::Failure::TimedOut;
}

// The copy of an original in the originals folder: written whole through an AtomicFile (a hidden
// file of our own, synced, then put in place only where no entry of that name exists) under the
// first free name base + suffix + ext, the counter going on while a name is taken, also by another
// program at that moment. Never replaces a file. The path it got, or nothing (nothing is left
// behind).
std::optional<QString> placeCopy(const QString &original, const QString &folder, const QString &base,
                                 const QString &ext, qint32 &counter, QString &suffix)
{
    QFile in(original);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    struct stat st {};
    std::optional<mode_t> mode;
    if (::fstat(in.handle(), &st) == 0)
        mode = st.st_mode & 0777;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const QString path = folder + base + suffix + ext;
        platform::removeLeftovers(path); // what a killed upload left for this name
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
        const int error = out.errorNumber();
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
    // its preview, each only where this run made it.
    void withdraw();
    // What this run made for the picture belongs to the picture from now on (published, or left
    // in place for an answer that may still come).
    void keep()
    {
        m_copy.clear();
        m_remoteName.clear();
        m_preview.clear();
    }
    void stop(const QString &message) { m_stopMessage = message; }
    // A line for the end message: a picture's reason, a file left behind.
    void note(const QString &line) { m_notes << line; }
    // The row's insert got no answer: looks for the row by its number. Published when it is
    // there; withdrawn when the library says it is not and the commit is over; otherwise (the
    // library cannot tell) the files stay, named in the end message, and the run stops.
    Step unknownInsert(const PicRecord &rec, const QString &picNo);

    WorkspaceContext &m_ctx;
    SJK &m_sjk;
    qint32 m_counter = 0;
    int m_published = 0;
    int m_failed = 0;
    int m_notReached = 0;
    QString m_stopMessage;
    QStringList m_notes;
    // What this run made for the picture at hand.
    QString m_preview, m_remoteName, m_copy;
};

void UploadRun::withdraw()
{
    if (!m_copy.isEmpty())
        QFile::remove(m_copy);
    if (!m_remoteName.isEmpty() && !ShowPicModule::FtpRemovePic(m_remoteName, ConnectionSettings::FTPSQLValues))
        note(ftpLeftoverNote(ConnectionSettings::FTPSQLValues[8] + m_remoteName));
    if (!m_preview.isEmpty())
        QFile::remove(m_preview);
    keep();
}

void UploadRun::run()
{
    StatusRoute route(m_ctx.ui);
    const FTP::ModeMemory ftpModes;
    const qint32 count = qint32(m_ctx.ws.Pics.size());
    for (qint32 i = 0; i < count && i < qint32(m_ctx.ws.Pics.size()); ++i) {
        platform::pumpEvents();
        m_ctx.ui.ShowJDT(count, i + 1);
        m_ctx.ui.setCaption(QStringLiteral("Tavrinshel  总 %1 第 %2").arg(count).arg(i + 1));
        if (i >= qint32(m_ctx.ws.Pics.size()))
            break;
        const PicRecord rec = m_ctx.ws.Pics.at(i);
        if (!takesPart(rec))
            continue;
        const int failedBefore = m_failed;
        if (picture(rec) == Step::Stop) {
            for (qint32 j = i + 1; j < qint32(m_ctx.ws.Pics.size()); ++j)
                m_notReached += takesPart(m_ctx.ws.Pics.at(j)) ? 1 : 0;
            if (m_failed == failedBefore)
                ++m_failed;
            break;
        }
    }
    const QString notes = m_notes.isEmpty() ? QString() : QLatin1Char('\n') + m_notes.join(QLatin1Char('\n'));
    if (!m_stopMessage.isEmpty())
        platform::prompter().inform(m_stopMessage + QLatin1Char('\n') + runSummary(m_published, m_failed, m_notReached)
                                    + notes);
    else if (m_failed > 0 || !notes.isEmpty())
        platform::prompter().inform(runSummary(m_published, m_failed, 0) + notes);
}

UploadRun::Step UploadRun::picture(const PicRecord &rec)
{
    const auto passOver = [this](const QString &text) {
        say(m_ctx, text);
        ++m_failed;
        return Step::Next;
    };
    const auto notPublished = [this] {
        withdraw();
        ++m_failed;
        return Step::Next;
    };

    if (!EditRules::isPlainFileName(rec.FileName))
        return passOver(QStringLiteral("文件名不正确,跳过: ") + rec.FileName);
    Surface pictureOut(Qt::black);
    PicDataModule::ThumbBytesToPic(rec.Thumb, pictureOut);
    if (rec.Thumb.isEmpty() || pictureOut.Picture().isNull())
        return passOver(QStringLiteral("没有缩略图,跳过: ") + rec.FileName);

    const std::optional<bool> held = libraryHolds(m_sjk, rec.FileMD5);
    if (!held) {
        stop(databaseStopMessage(m_sjk));
        return Step::Stop;
    }
    if (*held) {
        say(m_ctx, QStringLiteral("此图片已经入库: ") + rec.FileName);
        return Step::Next;
    }
    say(m_ctx, QStringLiteral("确认此图片未入库: ") + rec.FileName);
    if (rec.FileName.size() > kLibraryNameLength || rec.NewName.size() > kLibraryNameLength
        || rec.ClassName.size() > kLibraryNameLength)
        return passOver(QStringLiteral("名称超过%1个字符,跳过: ").arg(kLibraryNameLength) + rec.FileName);

    const QString originalsFolder = m_sjk.本地大图地址v;
    const bool inOriginalsFolder = originalsFolder + rec.FileName == rec.Folder + rec.FileName;
    const qsizetype dot = rec.FileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : m_sjk.获得后缀名(rec.FileName);
    const QString base = dot < 0 ? rec.FileName : m_sjk.获得没有后缀名的文件名(rec.FileName);

    const qint32 number = m_sjk.获得编号();
    if (number <= 0) {
        ++m_failed;
        if (databaseStopsAnswering(m_sjk)) {
            stop(databaseStopMessage(m_sjk));
            return Step::Stop;
        }
        return Step::Next;
    }
    const QString picNo = QString::number(number);
    say(m_ctx, QStringLiteral("获取编号成功,编号: ") + picNo);

    const QString jpgName = picNo + QStringLiteral(".jpg");
    const QString jpg = m_sjk.本地小图地址v + jpgName;
    if (platform::foundAs(jpg) || QFileInfo::exists(jpg))
        return notPublished(); // a preview this run did not write is left alone
    // Never over a file that appeared since the look: the preview is put in place only where no
    // entry of that name exists.
    if (!SaveAsJpg::SaveJpg(pictureOut.Picture(), jpg, 80, platform::Placement::NoReplace))
        return notPublished();
    m_preview = jpg;

    const ConnectionSettings::Values &ftpValues = ConnectionSettings::FTPSQLValues;
    QString leftBehind;
    const ShowPicModule::FtpResult sent = ShowPicModule::FtpUpload(jpgName, jpg, ftpValues, &leftBehind);
    if (!leftBehind.isEmpty())
        note(ftpLeftoverNote(leftBehind));
    switch (sent) {
    case ShowPicModule::FtpResult::Uploaded:
        break;
    case ShowPicModule::FtpResult::NameTaken:
        note(ftpNameTakenNote(ftpValues[8] + jpgName, rec.FileName));
        return notPublished();
    case ShowPicModule::FtpResult::Refused:
        return notPublished();
    case ShowPicModule::FtpResult::NoConnection:
        withdraw();
        stop(ftpStopMessage(false, ConnectionSettings::FTPSQLValues[0]));
        return Step::Stop;
    case ShowPicModule::FtpResult::NoAnswer:
        withdraw();
        stop(ftpStopMessage(true, ConnectionSettings::FTPSQLValues[0]));
        return Step::Stop;
    }
    m_remoteName = jpgName;

    QString copyPath = originalsFolder + rec.FileName;
    if (!inOriginalsFolder) {
        QString suffix;
        const std::optional<QString> placed =
            placeCopy(rec.Folder + rec.FileName, originalsFolder, base, ext, m_counter, suffix);
        if (!placed)
            return notPublished();
        copyPath = *placed;
        m_copy = copyPath;
    }

    const SJK::WriteOutcome row =
        PicDataModule::InsertPicRow(rec.ClassName, rec.NewName, jpg, rec.FileName, copyPath, rec.FileMD5, picNo);
    if (row == SJK::WriteOutcome::Unknown)
        return unknownInsert(rec, picNo);
    if (row == SJK::WriteOutcome::NotWritten) {
        const bool silent = databaseStopsAnswering(m_sjk);
        const QString message = silent ? databaseStopMessage(m_sjk) : QString();
        notPublished();
        if (silent) {
            stop(message);
            return Step::Stop;
        }
        return Step::Next;
    }
    keep();
    ++m_published;
    return Step::Next;
}

UploadRun::Step UploadRun::unknownInsert(const PicRecord &rec, const QString &picNo)
{
    const std::optional<bool> there = PicDataModule::PicRowExists(picNo);
    if (there && *there) {
        keep();
        ++m_published;
        return Step::Next;
    }
    if (there && !m_sjk.commitStillWaiting()) {
        withdraw();
        ++m_failed;
        return Step::Next;
    }
    // Neither published nor withdrawn: what a later answer of the library may point to stays.
    const QString why = there ? libraryStopMessage(LibraryStop::TimedOut, m_sjk.IP或域名) : databaseStopMessage(m_sjk);
    QStringList kept{m_preview};
    if (!m_copy.isEmpty())
        kept << m_copy;
    kept << ConnectionSettings::FTPSQLValues[8] + m_remoteName;
    note(rowUnknownNote(rec.FileName, picNo, kept));
    keep();
    ++m_failed;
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
