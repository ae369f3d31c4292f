#include "workspace/exportcommands.h"

#include "imaging/picdatamodule.h"
#include "imaging/saveasjpg.h"
#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "records/filesz.h"
#include "workspace/editrules.h"
#include "workspace/renamecommands.h"
#include "workspace/workspacecontext.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

namespace ExportCommands {
namespace {

void inform(const QString &text) { platform::prompter().inform(text); }
void failed() { inform(QStringLiteral("有错误")); }

const QString kTaken = QStringLiteral("未输出, 目标名已被占用");
const QString kNotWritten = QStringLiteral("未输出, 无法写入");

// Writes thumbnails as JPEG files on a pool of one worker per core. add() plans one file on the
// calling thread (never two writes to one path, never over an existing entry); finish() waits
// for every write. A target name held by a regular file is left alone (an earlier export of the
// picture); one held by a symlink, a folder or anything else is not a picture: that record is
// named as not exported.
class ThumbJpegWriter
{
public:
    ThumbJpegWriter() { m_pool.setMaxThreadCount(QThread::idealThreadCount()); }
    ~ThumbJpegWriter() { m_pool.waitForDone(); }
    ThumbJpegWriter(const ThumbJpegWriter &) = delete;
    ThumbJpegWriter &operator=(const ThumbJpegWriter &) = delete;

    void add(const QByteArray &thumb, const QString &path, const QString &fileName)
    {
        if (platform::entryExists(path) || m_planned.contains(path)) {
            if (!platform::isRegularFile(path))
                m_notDone.add(kTaken, fileName);
            return;
        }
        if (thumb.isEmpty())
            return; // no thumbnail: nothing of this record to write
        m_planned.insert(path);
        m_pool.start([this, thumb, path, fileName] {
            // A box of its own for each file: a thumbnail without a picture leaves it empty, never
            // holding the previous record's picture.
            Surface pictureOut;
            PicDataModule::ThumbBytesToPic(thumb, pictureOut);
            if (pictureOut.Picture().isNull())
                return;
            if (!SaveAsJpg::SaveJpg(pictureOut.Picture(), path, ExportQuality, platform::Placement::NoReplace)) {
                const QMutexLocker lock(&m_failedLock);
                m_failed << fileName;
            }
        });
    }
    // What could not be exported, by reason, once every planned file was written or failed.
    const EditRules::NotDone &finish()
    {
        m_pool.waitForDone();
        QStringList failed;
        {
            const QMutexLocker lock(&m_failedLock);
            failed.swap(m_failed);
        }
        failed.sort();
        for (const QString &name : std::as_const(failed))
            m_notDone.add(kNotWritten, name);
        return m_notDone;
    }

private:
    QThreadPool m_pool;
    QSet<QString> m_planned;
    QMutex m_failedLock;
    QStringList m_failed;
    EditRules::NotDone m_notDone;
};

// "完成" when everything was exported, otherwise the status line names what was not and "有错误".
void report(WorkspaceContext &ctx, ThumbJpegWriter &writer)
{
    const EditRules::NotDone &notDone = writer.finish();
    notDone.show(ctx);
    inform(notDone.isEmpty() ? QStringLiteral("完成") : QStringLiteral("有错误"));
}

// The folder the operator picks, with a trailing "/"; "" when cancelled.
QString pickTarget()
{
    QString target = SETFolderModule::BrowseFolder();
    if (!target.isEmpty() && !target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    return target;
}

// The hidden files exports killed in the middle left in target for the names of the records
// (under new names or under original names), removed where no live writer holds them.
void removeExportLeftovers(const PicList &pics, const QString &target)
{
    QStringList names;
    for (const PicRecord &r : pics) {
        if (!r.NewName.isEmpty())
            names << r.NewName + QStringLiteral(".jpg");
        if (!r.FileName.isEmpty())
            names << r.FileName;
    }
    platform::removeLeftovers(target, names);
}

} // namespace

void MnOutSaveXiaoN_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    endSearch(ctx);
    const auto named = EditRules::everyTakingPartHas(ws.Pics, &PicRecord::NewName);
    if (named.outcome == EditRules::FieldCheck::NotANumber)
        return failed();
    if (named.outcome == EditRules::FieldCheck::Missing)
        return inform(QStringLiteral("此文件还没有新名字: ") + named.record->FileName);
    const QStringList refused = EditRules::refusedRecords(
        ws.Pics, [](const PicRecord &r) { return EditRules::isPlainFileName(r.NewName); });
    if (!refused.isEmpty()) {
        EditRules::showRefused(ctx, refused);
        return failed();
    }
    if (ws.PicFolder.isEmpty())
        return failed();
    const QString target = pickTarget();
    if (target.isEmpty() || PicLists::isEmptyList(ws.Pics))
        return inform(QStringLiteral("完成"));
    if (!RenameCommands::NumberDuplicateNames(ctx))
        return failed();
    ctx.ui.refreshList();
    removeExportLeftovers(ws.Pics, target);

    ThumbJpegWriter writer;
    for (const PicRecord &r : std::as_const(ws.Pics)) {
        const auto part = EditRules::takesPart(r);
        if (!part)
            return failed();
        if (!*part || r.NewName.isEmpty())
            continue;
        // Events ran during the numbering: a name typed since is checked again.
        if (!EditRules::isPlainFileName(r.NewName)) {
            EditRules::showRefused(ctx, {r.FileName});
            return failed();
        }
        writer.add(r.Thumb, target + r.NewName + QStringLiteral(".jpg"), r.FileName);
    }
    report(ctx, writer);
}

void MnOutSaveXiaoO_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    endSearch(ctx);
    if (PicLists::isEmptyList(ws.Pics))
        return;
    if (ws.PicFolder.isEmpty())
        return failed();
    for (const PicRecord &r : std::as_const(ws.Pics)) {
        if (!EditRules::takesPart(r))
            return failed();
    }
    const QStringList refused = EditRules::refusedRecords(
        ws.Pics, [](const PicRecord &r) { return EditRules::isPlainFileName(r.FileName); });
    if (!refused.isEmpty()) {
        EditRules::showRefused(ctx, refused);
        return failed();
    }
    const QString target = pickTarget();
    if (target.isEmpty())
        return inform(QStringLiteral("完成"));
    removeExportLeftovers(ws.Pics, target);

    ThumbJpegWriter writer;
    const qint32 count = qint32(ws.Pics.size());
    for (qint32 i = 0; i < count; ++i) {
        EditRules::showProgress(ctx, count, i + 1);
        if (ws.Pics.size() != count) {
            writer.finish();
            return failed();
        }
        const PicRecord &r = ws.Pics.at(i);
        const auto part = EditRules::takesPart(r);
        if (!part || (*part && !EditRules::isPlainFileName(r.FileName))) {
            writer.finish();
            if (part)
                EditRules::showRefused(ctx, {r.FileName});
            return failed();
        }
        if (*part)
            writer.add(r.Thumb, target + r.FileName, r.FileName);
    }
    report(ctx, writer);
}

} // namespace ExportCommands
