#pragma once
// Loading and saving the picture-data file of a folder (its byte format: picdatacodec.h), and what
// lies beside it: the ".tmp" an older save may have left, files set aside as damaged or unreadable.
//
// A save replaces only the data file this window read whole or wrote last (WorkspaceState::
// SeenIdentity), or no file where there was none: one that another window or program saved since
// is never overwritten; the save is refused with a message and the list stays changed.
#include "records/picdatacodec.h"
#include "records/streamedsave.h"
#include "records/workspacestate.h"

namespace SaveSZModule {

// Saves Pics (the whole list: a search shown is ended first) to PicFolder & DataFileName as a
// whole new file put in place in one step (platform::AtomicFile): the data file is at every
// instant the previous one or the new one. Nothing is written while no folder is open (PicFolder
// ""), and a folder, link or other non-regular entry named like the data file is refused with a
// message, never replaced. A data file that is not the one this window read whole or wrote last
// (another window or program saved since; or one where this window saw none) is not replaced: the
// save is refused with a message naming it. Before writing, the hidden files of saves killed in
// the middle (no live writer holding them) are removed, and the files the load noted are set
// aside (datafilekeeping.h: a data file or ".tmp" it could not read whole, a ".tmp" it did not
// load) with a message naming each; when one cannot be moved nothing is saved. Any failure says
// so in a message, leaves DataChanged set and the previous file as it was (the files set aside
// back in place). After a successful save the ".tmp" whose workspace was held goes.
void SavePicData(WorkspaceState &state);
// Deletes the data file ("删除数据", once the operator said so). Only the file this window read
// whole or wrote last is deleted (the same rule as a save's): the file is first moved to a hidden
// name of our own, looked at there, and removed only when it is that file; any other file (another
// window or program saved since, or this window saw none) is kept under its name, or where the name
// was taken meanwhile set aside as "<name>.kept" (never over anything), and Kept says so with a
// message. Failed: it could not be removed (the caller says so). What lies beside the data file
// goes as after a save once it is deleted: the ".tmp" whose workspace was held is removed, the other
// files the load noted are set aside with their messages, and the leftovers of killed saves are
// removed, so that the next open neither brings an older workspace back nor loses one. After a
// deletion this window's next save expects no file there.
enum class DeleteResult { Deleted, Kept, Failed };
DeleteResult DeletePicData(WorkspaceState &state);

// Writes Pics as shown into folder & DataFileName, never replacing anything there; "ok", or "err"
// (with a message when an entry of that name is there already). The list is marked saved only
// when the whole list was written (no search result shown). Written into PicFolder itself, the
// file is this window's: its next save may replace it.
QString SavePicDataTo(WorkspaceState &state, const QString &folder);
// The plain password of the data file in PicFolder (of its ".tmp" copy when the data file is
// missing or malformed), "" when none, missing or unreadable.
QString GetPicDataPassword(const WorkspaceState &state);
// Loads the data file of PicFolder when pwd is accepted; a wrong password or a file that cannot
// be read whole shows its message ("数据文件已损坏,无法读取" for a malformed file, "数据文件无法
// 读取" for a permission or read error) and leaves the empty list, the file noted in NotedFiles.
// Refills PicNameList and its initials when the file has a name list. When the data file is
// missing or was read and found malformed but "<name>.tmp" (a regular file left by an older save)
// reads whole, that copy is loaded with the same password check and a message says so; a data
// file that could not be read is never passed over for the older copy. What it read whole is
// noted as the data file this window's saves may replace (SeenIdentity), and the ".tmp" as
// superseded, set aside or kept by the next save (datafilekeeping.h).
void LoadPicData(WorkspaceState &state, QString &pwd);
// Whether opening PicFolder loads a data file rather than importing: the data file is a file, or
// it is absent and its ".tmp" copy is a regular file. False while no folder is open.
bool HasPicData(const WorkspaceState &state);

} // namespace SaveSZModule
