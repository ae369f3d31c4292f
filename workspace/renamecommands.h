#pragma once
// Renaming the originals to their new names, moving them into class folders, and the undo.
//
// The renaming (MnZhiXEnter_Click, also the button Command2) gives every record that takes part
// its new name on disk, keeping the file's extension, and moves it into PicFolder/<ClassName>/
// when it has a class. Duplicate new names are numbered first. FileName never changes: the undo
// (MnZhiXHuanY_Click) finds the files again from RenamedTo and puts the old names back.
//
// Safety of the originals: both commands take one step (OriginalFiles): plan where each picture
// lies and where it goes, prove that the file there is the record's own, then move.
// - Every new name, class, file name and RenamedTo is checked with EditRules::isPlainFileName
//   before any file is touched; one that could leave its folder or hide the file ends the command
//   with "有错误", the refused records named on the status line.
// - Each original goes in one step from its old name to its final place (PicFolder/<NewName><ext>
//   or PicFolder/<ClassName>/<NewName><ext>), and the undo brings it back in one step. Renames and
//   moves never replace an existing entry. A target that is the old name of another picture of
//   the same batch (numbered names, chains, swaps, rings of names) is taken only after that
//   picture has left it; a ring is opened through a hidden name of its own (ringName). A ring
//   that cannot close (a file of it cannot be moved) is turned back, so every original of it is
//   under its own name again; one that could not be put back keeps undo data leading to it.
// - The renaming takes a file under a record's old name as its original without reading it only
//   when nothing says otherwise: a record renamed before (it has undo data: its original lies at
//   its RenamedPath) or whose old name is another record's earlier new name has it proved first.
// - The undo looks for each picture at its RenamedPath first, then where today's new name and
//   class would put it, then under its hidden ring name, and moves back only a file proved the
//   record's own. It names every record whose original is not back under its old name, whatever
//   lies there (a newcomer of the same name is not the original).
// - A file is the record's own picture when this run moved it for the record, or when its MD5
//   equals FileMD5 (a retouched original is not: "新名字下不是这张原图").
// - The files are read on worker threads while the progress bar moves and the window hands out
//   its events (the guard held; closing the window then ends the program as during the import,
//   before anything has moved).
// - A rename takes whatever lies at a name when it runs, so after each move the file that arrived
//   is checked to be the one proved; a file swapped in between goes straight back and the record
//   is named ("原名下的文件在重命名时被换掉", "新名字下的文件在还原时被换掉"; where the file
//   swapped in stays when it cannot go back).
// - RenamedTo and RenamedPath (the file's final path) are noted only for the records the batch
//   renames: they reach the data file before the first rename, and a record whose rename did
//   not happen gets its earlier undo data back.
// - Whatever a command could not do is named on the status line by reason ("未重命名, ...",
//   "未还原, ...") and the command ends with "有错误"; "完成" only when everything was done (for
//   the undo: every original is back) and the data file saved. One record refused does not stop
//   the others.
// - A class folder that is a symlink (even to a folder) or a file is never followed: its records
//   are named ("类别文件夹是链接或文件") and the others go on. Class folders the renaming made and
//   left empty are removed again.
// - A new name or class longer than a folder entry holds (255 bytes) is named ("新名字太长",
//   "类别名太长").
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
// The undo: puts the own picture of every record that carries undo data (RenamedTo), whatever
// its Valid now, back under its FileName in PicFolder, from its RenamedPath, its class folder,
// PicFolder or its hidden ring name. Records without undo data are passed over; "没有还原数据"
// when no record has any. Ends with "完成" (every such original back) or "有错误". Saves nothing.
void MnZhiXHuanY_Click(WorkspaceContext &ctx);

// Called after each original is renamed with the number renamed so far; lets a test stop the
// process in the middle of a batch. Empty by default.
void setRenameObserver(std::function<void(qint32)> observer);

} // namespace RenameCommands
