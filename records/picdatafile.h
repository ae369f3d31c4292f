#pragma once
// The picture-data file ("Photodata.qbz"): the whole picture list of a folder, records 0 to N
// written back to back from byte 0, N being Index of record 0. Each record is the 20 fields of
// PicRecord in order, little-endian, no padding:
//   32-bit integer        4 bytes, signed (SeqNo, Index)
//   text                  2-byte unsigned byte count L, then L bytes of GBK (no terminator)
//   byte array (Thumb)    2-byte dimension count D; D = 1: 4-byte count C, 4-byte lower bound (0),
//                         C bytes; D = 0 (never filled): nothing more
// FileName, NewName and ClassName are stored scrambled with ScrambleKey; the password is
// scrambled in memory already; all other texts are stored as held.
#include "records/workspacestate.h"

#include <QIODevice>

namespace SaveSZModule {

// Saves Pics (the whole list: a search shown is ended first) to PicFolder & DataFileName as a
// whole new file put in place in one step (platform::AtomicFile): the data file is at every
// instant the previous one or the new one. Any failure leaves DataChanged set and the previous
// file as it was; a write that fails (a full disk, a file-size limit) says so in a message, so a
// save never fails unseen. Nothing is written while no folder is open (PicFolder ""), and a folder, link or
// other non-regular entry named like the data file is refused with a message, never replaced. A
// "<name>.tmp" beside it (left by older saves) is never written or followed; the one the workspace
// was read from (LoadedFromBackup) is removed once the data file is saved, and so are the hidden
// files of saves killed in the middle, once ten minutes old.
void SavePicData(WorkspaceState &state);
// Writes Pics as shown into folder & DataFileName, never replacing anything there; "ok", or "err"
// (with a message when an entry of that name is there already).
QString SavePicDataTo(WorkspaceState &state, const QString &folder);
// The plain password of the data file in PicFolder (of its ".tmp" copy when the data file is
// missing or unreadable), "" when none, missing or unreadable.
QString GetPicDataPassword(const WorkspaceState &state);
// Loads the data file of PicFolder when pwd is accepted; a wrong password or a damaged file shows
// its message and leaves the empty list. Refills PicNameList and its initials when the file has a
// name list. When the data file is missing or cannot be read whole but "<name>.tmp" (a regular
// file left by an older save) can, that copy is loaded with the same password check, a message
// says so, and LoadedFromBackup names it.
void LoadPicData(WorkspaceState &state, QString &pwd);
// Whether opening PicFolder loads a data file rather than importing: the data file is a file, or
// it is absent and its ".tmp" copy is a regular file. False while no folder is open.
bool HasPicData(const WorkspaceState &state);

void JiaMiPicFields(PicList &list);
void JieMiPicFields(PicList &list);

// The file codec (no scrambling). readPicData reads record 0 only when headerOnly is set, else
// the N + 1 records record 0 announces; false for a damaged file (truncated, a negative or absurd
// Index, a length running past the end), reading nothing beyond size bytes. Memory follows what
// was read, never a count or length the file announces (the slots of the records are allocated
// once their number is known to fit), and a load holds at most loadBudget(size): a file whose
// records would hold more (millions of empty records, each a PicRecord in memory for 44 bytes on
// disk) is refused, before anything is allocated for them when their number alone shows it.
bool readPicData(QIODevice &device, qint64 size, bool headerOnly, PicList &out);
// What loading a file of fileSize bytes may hold: twice its size and 16 MB for a small workspace.
qint64 loadBudget(qint64 fileSize);
// Encodes list; false (nothing written) when a text does not fit its 2-byte length.
bool writePicData(QIODevice &device, const PicList &list);

} // namespace SaveSZModule
