#include "workspace/picsmodule.h"

#include "imaging/picdatamodule.h"
#include "imaging/surface.h"
#include "platform/ansi.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "records/filesz.h"
#include "workspace/parallelthumbs.h"

#include <QElapsedTimer>
#include <QFile>

namespace PicSModule {

namespace {

const QString kThumbRead = QStringLiteral("读取缩略图成功");
const QString kThumbFailed = QStringLiteral("读取缩略图失败");

// True while an import runs on the window thread (imports run nowhere else).
bool s_importing = false;

// The files an import found but could not make a record of, by why.
struct NoRecord
{
    QStringList tooLarge;     // more work (pixels, scans) or memory than one picture may have
    QStringList undecodable;  // the file is there but does not decode
    QStringList notSupported; // a picture format this program does not read
    QStringList tooManyScans; // a JPEG whose scans times pixels are more work than one picture may have
};

// When the import moves its bar and caption and hands control to the window: for every file of a
// folder of up to 1,000, and in a larger one at most 1,000 times (the bar has fewer pixels), but
// at least every 50 ms while files take long, and always for the last. A thousand repaints a
// second took cores from the workers for no change the eye can see.
class ProgressPace
{
public:
    explicit ProgressPace(qint32 files) : m_files(files), m_every(progressEvery(files)) {}
    bool shows(qint32 i)
    {
        if (m_every > 1 && i + 1 < m_files && (i + 1) % m_every != 0 && m_sinceShown.isValid()
            && m_sinceShown.elapsed() < 50)
            return false;
        m_sinceShown.start();
        return true;
    }

private:
    qint32 m_files;
    qint32 m_every;
    QElapsedTimer m_sinceShown;
};

// Imports names (relative to folder) into NewPics; see the header. Returns the names of the files
// that got no record.
NoRecord importNames(WorkspaceContext &ctx, const QString &folder, const QStringList &names,
                     SaveSZModule::StreamedSave *streamed = nullptr)
{
    NoRecord left;
    if (s_importing)
        return left; // an import inside an import: NewPics stays the running one's
    // Held for a direct caller; a command that imports holds it already.
    const auto run = ctx.guard.busy() ? std::optional<RunGuard::Run>() : ctx.guard.tryStart();
    s_importing = true;
    struct Reset { ~Reset() { s_importing = false; } } reset;

    ctx.ws.NewPics = PicLists::freshList();
    if (!ParallelThumbs::prepareImaging())
        return left;
    const QString picFolder = ctx.ws.PicFolder;
    const qint32 n = qint32(names.size());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths << (name.isEmpty() ? QString() : folder + name);

    PicList made = PicLists::freshList();
    ProgressPace pace(n);
    bool shown = true; // the progress of the file at hand was shown
    ParallelThumbs::forEachInOrder(
        paths, true,
        [&](int i) {
            shown = pace.shows(i);
            if (shown) {
                platform::pumpEvents();
                ctx.ui.ShowJDT(n, i + 1);
                ctx.ui.setCaption(importCaption(n, i + 1));
            }
            return !names.at(i).isEmpty();
        },
        [&](int i, ParallelThumbs::FileResult &r) {
            if (r.thumb.size() < 2) {
                if (r.tooLarge)
                    left.tooLarge << names.at(i);
                else if (r.tooManyScans)
                    left.tooManyScans << names.at(i);
                else if (r.notSupported)
                    left.notSupported << names.at(i);
                else if (r.isFile)
                    left.undecodable << names.at(i);
                ctx.ui.setStatus(kThumbFailed);
                platform::pumpEvents();
                return;
            }
            ctx.ui.setStatus(kThumbRead);
            if (shown)
                platform::pumpEvents();
            PicRecord rec;
            rec.SeqNo = i;
            rec.FileName = names.at(i);
            rec.Thumb = std::move(r.thumb);
            rec.Valid = QStringLiteral("1");
            rec.Folder = picFolder;
            rec.FileMD5 = std::move(r.md5);
            if (made.first().FileName.isEmpty())
                made.first() = std::move(rec);
            else
                made.append(std::move(rec));
            if (streamed)
                streamed->add(made.last());
        });
    ctx.ws.NewPics = std::move(made);
    return left;
}

// A message of the import: the heading, then at most 20 names, one a line.
QString namesMessage(const QString &heading, const QStringList &escapedNames)
{
    constexpr qsizetype shownAtMost = 20;
    QString text = heading;
    for (qsizetype i = 0; i < escapedNames.size() && i < shownAtMost; ++i)
        text += QStringLiteral("\n") + escapedNames.at(i);
    if (escapedNames.size() > shownAtMost)
        text += QStringLiteral("\n... 共 %1 个").arg(escapedNames.size());
    return text;
}

// names without those holding characters the data file cannot store; those go, escaped, to leftOut.
QStringList leaveOutUnstorable(const QStringList &names, QStringList &leftOut)
{
    QStringList kept;
    kept.reserve(names.size());
    for (const QString &name : names) {
        if (platform::ansiCanHold(name))
            kept << name;
        else
            leftOut << FileSZModule::escapedFileName(QFile::encodeName(name));
    }
    return kept;
}

// Names the pictures left out, or hands them to the caller that shows them later.
void reportLeftOut(WorkspaceContext &ctx, LeftOut &&left, LeftOut *deferred)
{
    if (deferred)
        *deferred = std::move(left);
    else
        left.show(ctx);
}

} // namespace

// Those whose names cannot be read or stored in one message, those that are there but got no
// record (too large, or not decodable) in another, or all of them on the status line.
void LeftOut::show(WorkspaceContext &ctx) const
{
    const bool noRecordNamed =
        !tooLarge.isEmpty() || !undecodable.isEmpty() || !notSupported.isEmpty() || !tooManyScans.isEmpty();
    if (unreadable.isEmpty() && unstorable.isEmpty() && !noRecordNamed)
        return;
    if (report == UnreadableNames::InMessage) {
        QStringList parts;
        if (!unreadable.isEmpty())
            parts << unreadableNamesMessage(unreadable);
        if (!unstorable.isEmpty())
            parts << unstorableNamesMessage(unstorable);
        if (!parts.isEmpty())
            platform::prompter().inform(parts.join(QStringLiteral("\n\n")));
        if (noRecordNamed)
            platform::prompter().inform(noRecordMessage(tooLarge, undecodable, notSupported, tooManyScans));
        return;
    }
    QStringList parts;
    if (!unreadable.isEmpty())
        parts << QStringLiteral("文件名无法读取: %1 (共 %2 个)").arg(unreadable.first(), QString::number(unreadable.size()));
    if (!unstorable.isEmpty())
        parts << QStringLiteral("文件名无法保存: %1 (共 %2 个)").arg(unstorable.first(), QString::number(unstorable.size()));
    if (!tooLarge.isEmpty())
        parts << QStringLiteral("图片太大: %1 (共 %2 个)").arg(tooLarge.first(), QString::number(tooLarge.size()));
    if (!undecodable.isEmpty())
        parts << QStringLiteral("图片无法解码: %1 (共 %2 个)").arg(undecodable.first(), QString::number(undecodable.size()));
    if (!notSupported.isEmpty())
        parts << QStringLiteral("图片格式不受支持: %1 (共 %2 个)").arg(notSupported.first(), QString::number(notSupported.size()));
    if (!tooManyScans.isEmpty())
        parts << QStringLiteral("图片扫描次数太多: %1 (共 %2 个)").arg(tooManyScans.first(), QString::number(tooManyScans.size()));
    ctx.ui.setStatus(parts.join(QStringLiteral("  ")));
}

QString importCaption(qint32 n, qint32 i)
{
    return QStringLiteral("Tavrinshel  总 %1 第 %2").arg(n).arg(i);
}

void ReadFolderPics(WorkspaceContext &ctx, const QString &folder, UnreadableNames report,
                    SaveSZModule::StreamedSave *streamed, LeftOut *leftOut)
{
    if (s_importing)
        return;
    QStringList unreadable;
    const auto names = FileSZModule::ListFolderFiles(folder, FileSZModule::PictureExtensions, &unreadable);
    if (!names) {
        ctx.ws.NewPics = PicLists::freshList();
        return;
    }
    LeftOut left;
    left.report = report;
    left.unreadable = unreadable;
    QStringList storable = leaveOutUnstorable(*names, left.unstorable);
    if (storable.isEmpty())
        storable << QString(); // as a folder without picture files lists
    NoRecord noRecord = importNames(ctx, folder, storable, streamed);
    left.tooLarge = std::move(noRecord.tooLarge);
    left.undecodable = std::move(noRecord.undecodable);
    left.notSupported = std::move(noRecord.notSupported);
    left.tooManyScans = std::move(noRecord.tooManyScans);
    reportLeftOut(ctx, std::move(left), leftOut);
}

QString unreadableNamesMessage(const QStringList &escapedNames)
{
    return namesMessage(QStringLiteral("以下图片的文件名不是 UTF-8 编码,无法读取,请改名后重新读取:"), escapedNames);
}

QString unstorableNamesMessage(const QStringList &escapedNames)
{
    return namesMessage(QStringLiteral("以下图片的文件名含有数据文件无法保存的字符(GBK 之外),请改名后重新读取:"),
                        escapedNames);
}

qint32 progressEvery(qint32 files) { return qMax(1, (files + 999) / 1000); }

QString tooLargeMessage(const QStringList &names)
{
    return namesMessage(QStringLiteral("以下图片太大,读取缩略图所需的内存或时间超出限度,没有读入:"), names);
}

QString notSupportedMessage(const QStringList &names)
{
    return namesMessage(QStringLiteral("以下图片的格式不受支持,没有读入:"), names);
}

QString undecodableMessage(const QStringList &names)
{
    return namesMessage(QStringLiteral("以下图片无法解码(文件为空、不完整、已损坏或格式无法读取),没有读入:"), names);
}

QString tooManyScansMessage(const QStringList &names)
{
    return namesMessage(QStringLiteral("以下图片(渐进式 JPEG)的扫描次数太多,读取缩略图所需的时间超出限度,没有读入:"), names);
}

QString noRecordMessage(const QStringList &tooLarge, const QStringList &undecodable, const QStringList &notSupported,
                        const QStringList &tooManyScans)
{
    QStringList parts;
    if (!tooLarge.isEmpty())
        parts << tooLargeMessage(tooLarge);
    if (!undecodable.isEmpty())
        parts << undecodableMessage(undecodable);
    if (!notSupported.isEmpty())
        parts << notSupportedMessage(notSupported);
    if (!tooManyScans.isEmpty())
        parts << tooManyScansMessage(tooManyScans);
    return parts.join(QStringLiteral("\n\n"));
}

void ReadListPics(WorkspaceContext &ctx, const QStringList &names, LeftOut *leftOut)
{
    if (s_importing)
        return;
    LeftOut left;
    const QStringList storable = leaveOutUnstorable(names, left.unstorable);
    NoRecord noRecord = importNames(ctx, ctx.ws.PicFolder, storable);
    left.tooLarge = std::move(noRecord.tooLarge);
    left.undecodable = std::move(noRecord.undecodable);
    left.notSupported = std::move(noRecord.notSupported);
    left.tooManyScans = std::move(noRecord.tooManyScans);
    reportLeftOut(ctx, std::move(left), leftOut);
}

PicRecord MakeThumbRecord(WorkspaceContext &ctx, const QString &path)
{
    QByteArray bytes;
    if (ParallelThumbs::prepareImaging()) {
        Surface picShow(Qt::black), imgThumb, picBuf(Qt::black);
        bytes = PicDataModule::MakeThumbBytes(path, picShow, imgThumb, picBuf);
    }
    PicRecord rec;
    if (bytes.size() < 2) {
        ctx.ui.setStatus(kThumbFailed);
        platform::pumpEvents();
        return rec;
    }
    ctx.ui.setStatus(kThumbRead);
    platform::pumpEvents();
    rec.Thumb = bytes;
    rec.Valid = QStringLiteral("1");
    return rec;
}

} // namespace PicSModule
