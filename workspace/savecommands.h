#pragma once
// Saving the picture-data file: in place (the button "保存(Ctrl+S)" and the menu item, Ctrl+S)
// and a copy into another folder ("数据另存为...(&A)"). Both do nothing while a run holds
// ctx.guard.
struct WorkspaceContext;

namespace SaveCommands {

// Saves the whole list into PicFolder; no message, also when the save fails (DataChanged then
// stays set). A search shown is ended first, and the grid then shows the full list it saved.
void MnFileSaveData_Click(WorkspaceContext &ctx);
// The folder picker, then a copy of the list as shown into that folder: "完成!" (saying that only
// the records found were saved while a search result is shown: the list then stays unsaved) or "有错误!"
// (after the refusal message when the folder already holds the data file). Cancelled: nothing.
// With no folder open (PicFolder "") the save writes nothing and the copy shows
// "还没有保存有小图数据" before asking for a folder.
void MnFileSaveDataAs_Click(WorkspaceContext &ctx);

} // namespace SaveCommands
