#pragma once
// Renaming the originals to their new names, moving them into class folders, and the undo.
//
// The renaming (MnZhiXEnter_Click, also the button Command2) gives every record that takes part
// its new name on disk, keeping the file's extension, and moves it into PicFolder/<ClassName>/
// when it has a class. Duplicate new names are numbered first. FileName never changes: the undo
// (MnZhiXHuanY_Click) finds the files again from RenamedTo and puts the old names back.
//
// Safety of the originals:
// - Every new name, class, file name and RenamedTo is checked with EditRules::isPlainFileName
//   before any file is touched; one that could leave its folder or hide the file ends the command
//   with "有错误", the refused records named on the status line.
// - Each original goes in one step from its old name to its final place (PicFolder/<NewName><ext>
//   or PicFolder/<ClassName>/<NewName><ext>), and the undo brings it back in one step. Renames and
//   moves never replace an existing entry. A target that is the old name of another picture of
//   the same batch (numbered names, chains, swaps, rings of names) is taken only after that
//   picture has left it; a ring is opened through a hidden name of its own, ".<FileName>.ring",
//   which the undo also looks at.
// - The undo moves a file back only when it is the record's own picture (OriginalFiles: the file
//   this run moved for it, or MD5 equal to FileMD5); a file or symlink of the new name that is
//   not is left where it is. The renaming renames an original found under another record's
//   earlier new name only when its MD5 proves it the record's own.
// - RenamedTo and RenamedPath (the file's final path) are noted only for the records the batch
//   renames: they reach the data file before the first rename, and a record whose rename did
//   not happen gets its earlier undo data back. A record the renaming passes over (its original
//   not under its old name, already renamed, in another folder, without an MD5, its target taken,
//   its class folder not writable) keeps its undo data as it was.
// - Whatever a command could not do is named on the status line by reason ("未重命名, ...",
//   "未还原, ...") and the command ends with "有错误"; "完成" only when everything was done and
//   the data file saved.
// - A class folder must be a real folder inside PicFolder: one that is a symlink or a file ends
//   the renaming and the undo with "有错误" before any file is touched. Class folders the renaming
//   made and left empty are removed again.
// - With no folder open (PicFolder "") both commands end with "有错误" and touch no file.
// - Only originals in PicFolder are renamed: a record whose Folder is another folder (a shoot
//   folder moved since its workspace was saved) is named and passed over.
//
// The commands hold ctx.guard for their whole run (quietly doing nothing while another run holds
// it); RenameOriginals is a step of the renaming and expects the caller to hold it.
#include "workspace/duplicatenumbering.h"

#include <QString>

#include <functional>

namespace EditRules {
class NotDone;
}

struct WorkspaceContext;

namespace RenameCommands {

// The extension of a file name: from the last "." to the end, dot included (a.b.jpg gives .jpg);
// a name without "." gives the whole name, "" gives "".
QString GetExtName(const QString &name);
// The numbering of a duplicate's name, which lives with DuplicateNumbering.
using NumberedNames::CountTailDigits;
using NumberedNames::NextNumberedName;
// The numbering pass shared with the export under new names: for each position i, with progress,
// every other record j that takes part and whose NewName equals i's gets NextNumberedName. The
// names are compared as changed by earlier steps (DuplicateNumbering: about n log n for n records,
// however many share a name). False when a record's Valid is not a number.
bool NumberDuplicateNames(WorkspaceContext &ctx);

// The renaming command: ends with "完成", "有错误" or "此文件还没有新名字: <FileName>".
void MnZhiXEnter_Click(WorkspaceContext &ctx);
// Renames (and moves into its class folder) each taking-part original with a new name, noting
// RenamedTo and RenamedPath of the records renamed, and saves before and after. What it could
// not do goes into notDone. False when a save failed or the folder cannot be opened (nothing is
// renamed when the first save fails).
bool RenameOriginals(WorkspaceContext &ctx, EditRules::NotDone &notDone);
// The undo: puts every taking-part record's own picture back under its FileName in PicFolder,
// from its class folder, from PicFolder or from its hidden ring name. Records without undo data
// are passed over; "没有还原数据" when no record taking part has any. Ends with "完成" or
// "有错误". Saves nothing.
void MnZhiXHuanY_Click(WorkspaceContext &ctx);

// Called after each original is renamed with the number renamed so far; lets a test stop the
// process in the middle of a batch. Empty by default.
void setRenameObserver(std::function<void(qint32)> observer);

} // namespace RenameCommands
