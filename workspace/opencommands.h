#pragma once
// Every way pictures enter the workspace: opening a folder (menu, command line, a dropped folder)
// or a picture-data file by its path, reading the new pictures of the current folder (menu and the
// auto-read timer), dropping picture files, and building every thumbnail again.
//
// A folder with a picture-data file (PicFolder & DataFileName) is loaded from it, after the
// password prompt when the file has a password; a folder without one is imported and its new
// picture-data file written at once. Every change of the list ends with ui.refreshList(); the
// messages naming the pictures an import left out come after it (and after the save), so that an
// unanswered message never holds the workspace back from the disk or the grid.
//
// A folder whose path holds characters outside code page 936 is refused with a message naming it
// (opening it, opening a data file in it, dropping files from it): every record keeps the path in
// the data file, which cannot store those characters, so its records would point nowhere.
//
// Each command ends a search first where it works on the whole list (Pics = PicsAll, Searching
// false, refreshed), leaving the search box, the status line and the auto-read box as they are.
//
// Re-entry: each command holds the run guard; one asked for while a run holds it is refused
// quietly (a timer tick skipped, a drop ignored), so NewPics always holds the import its caller
// started.
//
// Memory: the list shown after an import or a merge shares its records (thumbnails included) with
// NewPics, so the import costs one set of thumbnails. NewPics is emptied when a picture-data file
// is loaded and when every thumbnail is built again, so that no second set of thumbnails is kept.
//
// The password prompt of a protected file: on the right password the prompt leaves it in
// EnteredPassword and the window's activation loads the file (LoadEnteredPassword). When the
// prompt ends any other way (cancelled, a wrong or an empty entry), nothing is loaded and the
// workspace goes back to the folder, data-file name and file password it had before, so that a
// later save writes the list shown into its own folder and never over the protected file.
#include "workspace/picsmodule.h"
#include "workspace/workspacecontext.h"

#include <QStringList>

#include <optional>

namespace OpenCommands {

// "打开文件夹(&O)...": the folder picker, then the folder is opened (nothing when cancelled).
void MnFileOpen(WorkspaceContext &ctx);
// Opens an existing folder, or an existing picture-data file whose name ends in ".qbz" in any
// letter case (DataFileName becomes its name for the rest of the run). Clears the status line,
// except when the password prompt was shown.
void OpenPath(WorkspaceContext &ctx, const QString &path);

// Whether OpenPath(path) would ask for a password: path is a folder whose DataFileName file has
// one, or a picture-data file (".qbz") that has one. The start-up opens such a path before the
// window is shown (the prompt comes first) and any other path once the window shows.
bool OpensProtectedFile(const WorkspaceState &ws, const QString &path);

// "读取新图(&N)": asks "是否读取新图?", then ReadNewPics.
void MnFileDuQi(WorkspaceContext &ctx);
// Imports PicFolder again and merges the records into Pics. False when refused (a run holds the
// guard).
// The auto-read names files it cannot read on the status line instead of in a message.
bool ReadNewPics(WorkspaceContext &ctx,
                 PicSModule::UnreadableNames report = PicSModule::UnreadableNames::InMessage);
// The merge of NewPics into Pics: into the empty list (element 0 without a FileName) NewPics
// becomes the list, header included; otherwise each record whose FileName (letter case counts)
// no record of Pics has is appended with Index = its position, and element 0's Index becomes the
// upper bound. Records without a FileName (the empty list's record) are never appended. DataChanged
// becomes true, also when nothing was added.
void MergeNewPics(WorkspaceState &ws);

// The auto-read box changed value: whether the timer should now run (box value 1) or stop; nothing
// (leave the timer as it is) while a search is shown.
std::optional<bool> CheckAutoR(const WorkspaceContext &ctx);
// One tick of the auto-read timer: reads new pictures when PicFolder holds at least one file and
// its count differs from AutoFolderCount (which then takes the count after the read). A tick
// during a run is skipped.
void TimerAutoR(WorkspaceContext &ctx);
// The files directly in folder, whatever their extension (sub-folders and hidden files not).
qint32 CountFolderFiles(const QString &folder);

// Files or folders dropped on the window or the cell panel: one folder is opened; otherwise the
// picture files among them (by extension) are imported from the folder of the first one, which
// becomes PicFolder, and merged. Clears the status line. Ignored while a run holds the guard.
void DropPaths(WorkspaceContext &ctx, const QStringList &paths);

// "更新小图(&G)": asks "是否更新小图?", then gives every record whose original exists a fresh
// thumbnail (none when it no longer decodes); records whose original is gone keep theirs.
void MnFileUData(WorkspaceContext &ctx);

// The activation's part of opening a protected file: when the prompt left EnteredPassword and the
// file has a password, loads the file with it and refreshes. EnteredPassword is left for the
// activation to clear.
void LoadEnteredPassword(WorkspaceContext &ctx);

} // namespace OpenCommands
