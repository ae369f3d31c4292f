/*
 * Searching folds any earlier search back first, copies the full list into PicsAll, then copies
 * each match into SearchHits and notes its position in PicsAll. Every command here except
 * NameListPanelLines takes the guard and returns early while another run holds it.
 */
#include "workspace/searchcommands.h"

#include "platform/textrules.h"
#include "workspace/paging.h"
#include "workspace/workspacecontext.h"

namespace SearchCommands {

void CommandSS_Click(WorkspaceContext &ctx, const QString &text)
{
    // Checked before the guard is taken, so a blank search starts no run and leaves the list
    // alone.
    if (platform::trimBlanks(text).isEmpty())
        return;
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    ws.restoreFromSearch();
    ws.PicsAll = ws.Pics;
    ws.Searching = true;
    // freshList supplies slot 0, which the first hit overwrites; later hits are appended.
    ws.SearchHits = PicLists::freshList();
    ws.SearchHitPositions.clear();
    bool first = true;
    for (qsizetype i = 0; i < ws.PicsAll.size(); ++i) {
        const PicRecord &r = ws.PicsAll.at(i);
        if (!r.FileName.contains(text, Qt::CaseInsensitive))
            continue;
        if (first)
            ws.SearchHits[0] = r;
        else
            ws.SearchHits.append(r);
        first = false;
        ws.SearchHitPositions.append(qint32(i));
    }
    // With no hit, the full list comes back, the search mode is dropped and the auto-read box is
    // left as it was.
    if (first) {
        ws.Pics = ws.PicsAll;
        ctx.ui.setStatus(QStringLiteral("没有搜索到结果"));
        ws.Searching = false;
        ws.SearchHitPositions.clear();
    } else {
        ws.Pics = ws.SearchHits;
        ctx.ui.setStatus(QStringLiteral("搜索到: %1 条记录").arg(ws.SearchHitPositions.size()));
        ws.Searching = true;
        // The value is saved only while the box is still enabled, so a second search in a row
        // keeps the value from before the first one.
        if (ctx.ui.autoReadEnabled())
            ctx.win.SavedAutoRead = ctx.ui.autoReadState();
        ctx.ui.setAutoReadState(2);
        ctx.ui.setAutoReadEnabled(false);
    }
    ctx.ui.refreshList();
}

bool CommandFH_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return false;
    ctx.ui.setStatus(QString());
    endSearch(ctx);
    ctx.ui.setAutoReadState(ctx.win.SavedAutoRead);
    ctx.ui.setAutoReadEnabled(true);
    return true;
}

QStringList NameListPanelLines(const WorkspaceState &ws)
{
    QStringList lines;
    for (const QString &line : platform::splitText(ws.Pics.at(0).PicNameListText, QStringLiteral("\r\n")))
        if (!line.isEmpty())
            lines << line;
    return lines;
}

bool ListCM_DblClick(WorkspaceContext &ctx, const QString &line)
{
    if (line.isEmpty())
        return false;
    auto run = ctx.guard.tryStart();
    if (!run)
        return false;
    const QStringList parts = line.split(QLatin1Char('\t'));
    // A line without a tab gives the whole line as the name and an empty class, which leaves
    // ClassName untouched: "Sea\tTrip" sets both, "Sea" sets only the name.
    const QString name = parts.at(0);
    const QString cls = parts.value(1);
    for (PicRecord &r : ctx.ws.Pics) {
        if (!PicLists::isYes(r.Selected))
            continue;
        r.NewName = name;
        if (!cls.isEmpty())
            r.ClassName = cls;
        ctx.ws.DataChanged = true;
    }
    const WindowState &w = ctx.win;
    ctx.ui.setCaption(Paging::pagingCaption(ctx.ws.DataFileName, ctx.ws.Pics.size(), w.PageCount, w.CurPage,
                                            w.HanNum, w.LieNum, w.PageSize));
    return true;
}

} // namespace SearchCommands
