#pragma once
// Thumbnail export: every record that takes part is written as a JPEG (quality 80) made from its
// stored thumbnail into a folder the operator picks, either under its new name with ".jpg"
// (MnOutSaveXiaoN_Click, duplicate names numbered first, the numbered names kept in Pics) or
// under its original's file name, extension included (MnOutSaveXiaoO_Click).
//
// - An existing file at a target name is never replaced: a regular file there is left alone (an
//   earlier export of that picture); a symlink (dangling or not), a folder or any other entry
//   there is not a picture, so that record is named on the status line ("未输出, 目标名已被占用")
//   and the command ends with "有错误".
// - A record without a readable thumbnail is passed over: no export writes another record's
//   picture.
// - Names that could leave the export folder or hide the file end the command with "有错误"
//   before anything is written, the refused records named on the status line.
// - The JPEGs are encoded and written on one worker per core, each file whole or not at all
//   (SaveAsJpg through platform::AtomicFile): a file that could not be written (a full disk, a
//   file-size limit) leaves nothing under its name, does not stop the others, and the command
//   then ends with "有错误" instead of "完成", the records named ("未输出, 无法写入"). No file is
//   written through a symlink.
// - Before writing, the hidden files that exports killed in the middle left in the folder for
//   the names of the taking-part records (under either export) are removed, once no live writer
//   holds them: they never pile up there.
// - With no folder open (PicFolder "") a list that is not empty ends with "有错误", nothing
//   written.
//
// Both hold ctx.guard for their whole run and do nothing while another run holds it.
struct WorkspaceContext;

namespace ExportCommands {

// JPEG quality of the exported thumbnails.
constexpr int ExportQuality = 80;

void MnOutSaveXiaoN_Click(WorkspaceContext &ctx);
void MnOutSaveXiaoO_Click(WorkspaceContext &ctx);

} // namespace ExportCommands
