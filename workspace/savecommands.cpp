/*
 * Both commands take the guard first and return quietly while another run holds it. The save in
 * place then refreshes the grid when a search was shown; the copy asks for a folder and reports
 * the outcome.
 */
#include "workspace/savecommands.h"

#include "platform/prompter.h"
#include "records/filesz.h"
#include "records/picdatafile.h"
#include "workspace/workspacecontext.h"

namespace SaveCommands {

void MnFileSaveData_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    // Read before the save, because the save ends a shown search and Searching is false
    // afterwards.
    const bool wasSearching = ctx.ws.Searching;
    SaveSZModule::SavePicData(ctx.ws);
    // The cells still showed the hits; they must show the records they now edit.
    if (wasSearching)
        ctx.ui.refreshList();
}

void MnFileSaveDataAs_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    if (ctx.ws.PicFolder.isEmpty()) {
        platform::prompter().inform(QStringLiteral("还没有保存有小图数据"));
        return;
    }
    QString folder = SETFolderModule::BrowseFolder();
    if (folder.isEmpty())
        return;
    // The folder is handed on with a trailing slash, so /home/a becomes /home/a/.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString r = SaveSZModule::SavePicDataTo(ctx.ws, folder);
    // Any result other than "ok" is a failure; Searching is read after the save, so this branch
    // can say that only the hits were written.
    if (r != QLatin1String("ok"))
        platform::prompter().inform(QStringLiteral("有错误!"));
    else if (ctx.ws.Searching)
        platform::prompter().inform(QStringLiteral("完成!只保存了搜索找到的记录;要保存全部记录,先点“返回”显示全部记录"));
    else
        platform::prompter().inform(QStringLiteral("完成!"));
}

} // namespace SaveCommands
