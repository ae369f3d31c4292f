#pragma once
// Deleting records from the workspace (Shift+Delete) and deleting the picture-data file.
// Deleting records changes only the list in memory and marks it unsaved; every rebuilt list
// keeps the header of element 0 (the data-file password and the picture-name list).
#include "records/picrecord.h"

#include <QString>

struct WorkspaceContext;

namespace DeleteCommands {

// The FileMD5 of every selected record (Selected "1"), joined by CR LF; "" when none is selected.
// An empty digest of the first selected record is not part of the text.
QString GetSelectedMD5List(const PicList &recs);
// Rebuilds recs without the records whose FileMD5 equals one of the CR LF separated digests of
// md5s (letter case counts). An empty digest never matches: records without a digest stay.
void RemoveRecordsByMD5(PicList &recs, const QString &md5s);
// Outside search mode: asks "是否删除选择的缩略图?" when a record of Pics is selected and, on OK,
// rebuilds Pics without the selected records, marks it changed and refreshes the grid. Does
// nothing while a run holds ctx.guard.
void DeleteSelectedThumbs(WorkspaceContext &ctx);
// The Shift+Delete command. Outside search mode DeleteSelectedThumbs. While a search result is
// shown it asks first; on OK the full list is put back without the selected hits and without
// every record sharing a selected hit's (non-empty) FileMD5, and the search ends. Does nothing
// while a run holds ctx.guard.
void DeleteSelectedRecords(WorkspaceContext &ctx);
// Asks "是否删除小图数据" and deletes PicFolder/DataFileName when a file of exactly that name is
// there; "还没有保存有小图数据" when there is none (also when no folder is open). What lies beside
// the data file goes as after a save (SaveSZModule::DeletePicData): the ".tmp" whose workspace
// was held and the hidden leftovers of killed saves are removed, a ".tmp" the load did not load
// is set aside with a message naming it. A data file this window did not read or write last is
// kept, and a message says so. The list in memory is not touched.
void MnFileDelData_Click(WorkspaceContext &ctx);

} // namespace DeleteCommands
