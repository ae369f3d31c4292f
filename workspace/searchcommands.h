#pragma once
// Search by file name, the return to the full list, and the name-list panel's logic. The window
// passes in what its widgets hold (the search text, the panel line) and applies what comes back.
//
// While a search result is shown, Pics holds copies of the hits and PicsAll the full list;
// WorkspaceState::restoreFromSearch carries what was typed into the hits back into the full list.
// The auto-read box is greyed (state 2) and disabled by a search with hits, and given back its
// earlier value (WindowState::SavedAutoRead) and enabled by the return.
//
// Each command changes Pics and does nothing while a run holds ctx.guard.
#include <QString>
#include <QStringList>

struct WorkspaceContext;
class WorkspaceState;

namespace SearchCommands {

// Narrows Pics to the records whose FileName contains text (letter case ignored, blanks typed
// before or after kept in the pattern), always searching the full list. A text of blanks only
// does nothing. Status "搜索到: <n> 条记录" or "没有搜索到结果".
void CommandSS_Click(WorkspaceContext &ctx, const QString &text);
// Clears the status line, puts the full list back and gives the auto-read box its saved value.
// True when it ran: the window then empties the search box.
bool CommandFH_Click(WorkspaceContext &ctx);

// The lines the name-list panel shows: the non-empty lines of Pics(0)'s picture-name list.
QStringList NameListPanelLines(const WorkspaceState &ws);
// Applies a panel line ("name<TAB>class") to every selected record: NewName is the text before
// the first tab, ClassName the text after it when not empty. Marks the list changed when a
// record was selected, as typing a name does, so closing asks before the names are lost; sets the
// paging caption. True when it ran (line not empty, not busy):
// the window then refills the cells of the current page.
bool ListCM_DblClick(WorkspaceContext &ctx, const QString &line);

} // namespace SearchCommands
