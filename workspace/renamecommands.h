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
// - Renames and moves never replace an existing file (an existing target is a failure).
// - A class folder must be a real folder inside PicFolder: one that is a symlink or a file ends
//   the renaming and the undo with "有错误" before any file is touched, and the moves never
//   follow a link named like the class.
// - With no folder open (PicFolder "") both commands end with "有错误" and touch no file.
// - Only originals in PicFolder are renamed: a record whose Folder is another folder is passed
//   over like a missing original, since the undo looks for it in PicFolder.
// - RenamedTo of every record about to be renamed is saved in the data file before the first
//   rename, and the list is saved again after the renames even when one failed, so a batch cut
//   short (by a failure or a killed process) can always be undone.
//
// The commands hold ctx.guard for their whole run (quietly doing nothing while another run holds
// it); RenameOriginals and MoveRenamedToClassFolders are steps of the renaming and expect the
// caller to hold it.
#include "workspace/duplicatenumbering.h"

#include <QString>

#include <functional>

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
// Renames each taking-part original with a new name to NewName + its extension in PicFolder,
// noting RenamedTo and RenamedPath; stops at the first rename that fails, and saves. False,
// with nothing renamed, when a name could leave the folder or the undo data could not be saved
// first.
bool RenameOriginals(WorkspaceContext &ctx);
// Moves each renamed file of a record with a class into PicFolder/<ClassName>/, creating that
// folder; stops silently at the first failure.
void MoveRenamedToClassFolders(WorkspaceContext &ctx);
// The undo: puts every taking-part file back under its FileName in PicFolder, from its class
// folder or from PicFolder. Ends with "完成", "有错误" or "没有还原数据". Saves nothing.
void MnZhiXHuanY_Click(WorkspaceContext &ctx);

// Called after each original is renamed with the number renamed so far; lets a test stop the
// process in the middle of a batch. Empty by default.
void setRenameObserver(std::function<void(qint32)> observer);

} // namespace RenameCommands
