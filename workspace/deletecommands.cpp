/*
 * Removes selected thumbnails or records from the list, and deletes the saved thumbnail data file.
 * Each command runs under the guard and does nothing while another run holds it. Every removal
 * rebuilds Pics through rebuild, which keeps element 0's header fields on the new first record. In
 * search mode the full list is restored first, and selected hits are dropped both by their
 * positions there and by their digests.
 */
#include "workspace/deletecommands.h"

#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "records/picdatafile.h"
#include "workspace/workspacecontext.h"

#include <QFile>
#include <QSet>

namespace DeleteCommands {
namespace {

const QString kDeleteQuestion = QStringLiteral("是否删除选择的缩略图?");

// The records of recs for which keep(position) holds, in order, under the header of recs'
// element 0; one empty record carrying that header when none is kept.
template<typename Keep>
PicList rebuild(const PicList &recs, Keep keep)
{
    PicList out;
    out.reserve(recs.size());
    for (qsizetype i = 0; i < recs.size(); ++i)
        if (keep(i))
            out.append(recs.at(i));
    if (out.isEmpty())
        out = PicLists::freshList();
    out[0].PicNameListText = recs.at(0).PicNameListText;
    // The header's Index is recomputed from the kept records rather than copied from the old
    // header.
    out[0].Index = PicLists::upperBound(out);
    out[0].DataFilePassword = recs.at(0).DataFilePassword;
    return out;
}

QSet<QString> digestSet(const QString &md5s)
{
    QSet<QString> set;
    // Empty lines, such as those left by a selected record without a digest, are skipped, so an
    // empty digest removes nothing.
    for (const QString &line : platform::splitText(md5s, QStringLiteral("\r\n")))
        if (!line.isEmpty())
            set.insert(line);
    return set;
}

// Outside search mode, under the caller's run.
void deleteSelectedThumbs(WorkspaceContext &ctx)
{
    PicList &pics = ctx.ws.Pics;
    const bool any = std::any_of(pics.cbegin(), pics.cend(), [](const PicRecord &r) { return PicLists::isYes(r.Selected); });
    // With nothing selected it returns without asking; the question comes only when a record would
    // go.
    if (!any || !platform::prompter().askOkCancel(kDeleteQuestion))
        return;
    pics = rebuild(pics, [&](qsizetype i) { return !PicLists::isYes(pics.at(i).Selected); });
    ctx.ws.DataChanged = true;
    ctx.ui.refreshList();
}

} // namespace

QString GetSelectedMD5List(const PicList &recs)
{
    QString out;
    for (const PicRecord &r : recs) {
        if (!PicLists::isYes(r.Selected))
            continue;
        if (out.isEmpty())
            out = r.FileMD5;
        else
            out += QStringLiteral("\r\n") + r.FileMD5;
    }
    return out;
}

void RemoveRecordsByMD5(PicList &recs, const QString &md5s)
{
    const QSet<QString> gone = digestSet(md5s);
    recs = rebuild(recs, [&](qsizetype i) { return !gone.contains(recs.at(i).FileMD5); });
}


void DeleteSelectedThumbs(WorkspaceContext &ctx)
{
    // The run object holds the guard until it leaves scope; while the guard is busy the command
    // does nothing.
    auto run = ctx.guard.tryStart();
    if (run)
        deleteSelectedThumbs(ctx);
}

void DeleteSelectedRecords(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    if (!ws.Searching)
        return deleteSelectedThumbs(ctx);
    if (!platform::prompter().askOkCancel(kDeleteQuestion))
        return;
    // The selected hits go by their place in the full list, and with them every record sharing
    // one of their digests; a record without a digest goes only when it is a selected hit itself.
    QSet<qint32> hitsGone;
    // Positions and digests are gathered from the hit list before restoreFromSearch replaces Pics
    // with the full list.
    for (qsizetype i = 0; i < ws.Pics.size(); ++i)
        if (PicLists::isYes(ws.Pics.at(i).Selected) && i < ws.SearchHitPositions.size())
            hitsGone.insert(ws.SearchHitPositions.at(i));
    const QString md5s = GetSelectedMD5List(ws.Pics);
    if (hitsGone.isEmpty() && md5s.isEmpty())
        return;
    const QSet<QString> digests = digestSet(md5s);
    ws.restoreFromSearch();
    PicList &pics = ws.Pics;
    pics = rebuild(pics, [&](qsizetype i) {
        return !hitsGone.contains(qint32(i)) && !digests.contains(pics.at(i).FileMD5);
    });
    ws.Searching = false;
    ws.DataChanged = true;
    ctx.ui.refreshList();
}

void MnFileDelData_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    const WorkspaceState &ws = ctx.ws;
    const QString path = ws.dataFilePath();
    // Nothing is deleted when no picture folder is set or the data file path is not found.
    if (ws.PicFolder.isEmpty() || !platform::foundAs(path)) {
        platform::prompter().inform(QStringLiteral("还没有保存有小图数据"));
        return;
    }
    if (!platform::prompter().askOkCancel(QStringLiteral("是否删除小图数据")))
        return;
    // Only an outright failure is reported; any other result passes without a message.
    if (SaveSZModule::DeletePicData(ctx.ws) == SaveSZModule::DeleteResult::Failed)
        platform::prompter().inform(QStringLiteral("无法删除小图数据: ") + path);
}

} // namespace DeleteCommands
