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

#include <memory>

namespace SaveSZModule {

// Saves Pics (the whole list: a search shown is ended first) to PicFolder & DataFileName as a
// whole new file put in place in one step (platform::AtomicFile): the data file is at every
// instant the previous one or the new one. Nothing is written while no folder is open (PicFolder
// ""), and a folder, link or other non-regular entry named like the data file is refused with a
// message, never replaced. Before writing, the hidden files of saves killed in the middle (no
// live writer holding them) are removed, and a data file (or ".tmp") that the load could not
// read whole (UnreadFiles) is set aside as "<name>.damaged" or "<name>.unreadable" (never over
// an existing entry) with a message naming it; when it cannot be moved nothing is saved. Any
// failure says so in a message, leaves DataChanged set and the previous file as it was (the file
// set aside back in place). After a successful save a regular "<name>.tmp" (left by older saves)
// is removed, so that no later open brings that older workspace back.
void SavePicData(WorkspaceState &state);

// The data file of a folder's first import written while the import makes its records, so that
// the disk writes it while the pictures are still decoded instead of after them. The records go,
// scrambled and encoded as SavePicData writes them, to a thread of its own that writes them into
// the same kind of hidden file of our own (platform::AtomicFile). finish() puts the file in place
// only when it holds state.Pics exactly as SavePicData would write it; in every other case
// (anything changed, a write failed, nothing was started) it is removed and the caller saves as
// usual, with SavePicData's checks and messages.
class StreamedSave
{
public:
    StreamedSave();
    ~StreamedSave(); // a save that was not finished is discarded
    StreamedSave(const StreamedSave &) = delete;
    StreamedSave &operator=(const StreamedSave &) = delete;

    // Starts the file where SavePicData would write a new data file with nothing to set aside
    // (a folder open, no file the load could not read, no entry but a regular file at the
    // name); false, nothing started, otherwise.
    bool begin(const WorkspaceState &state);
    bool started() const { return bool(m_writer); }
    // The next record of the list, records 0, 1, ... in order (shared: nothing is copied).
    void add(const PicRecord &record);
    // Ends the writing and puts the file in place when it holds state.Pics as SavePicData
    // writes it (record 0's Index set as SavePicData sets it), with SavePicData's outcome:
    // DataChanged cleared, an older ".tmp" removed. False when nothing was put in place.
    bool finish(WorkspaceState &state);

private:
    struct Writer;
    std::unique_ptr<Writer> m_writer;
};
// Writes Pics as shown into folder & DataFileName, never replacing anything there; "ok", or "err"
// (with a message when an entry of that name is there already).
QString SavePicDataTo(WorkspaceState &state, const QString &folder);
// The plain password of the data file in PicFolder (of its ".tmp" copy when the data file is
// missing or malformed), "" when none, missing or unreadable.
QString GetPicDataPassword(const WorkspaceState &state);
// Loads the data file of PicFolder when pwd is accepted; a wrong password or a file that cannot
// be read whole shows its message ("数据文件已损坏,无法读取" for a malformed file, "数据文件无法
// 读取" for a permission or read error) and leaves the empty list, the file noted in UnreadFiles.
// Refills PicNameList and its initials when the file has a name list. When the data file is
// missing or was read and found malformed but "<name>.tmp" (a regular file left by an older save)
// reads whole, that copy is loaded with the same password check and a message says so; a data
// file that could not be read is never passed over for the older copy.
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
