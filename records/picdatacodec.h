#pragma once
// The byte codec of the picture-data file ("Photodata.qbz"): the whole picture list of a folder,
// records 0 to N written back to back from byte 0, N being Index of record 0. Each record is the 20 fields of
// PicRecord in order, little-endian, no padding:
//   32-bit integer        4 bytes, signed (SeqNo, Index)
//   text                  2-byte unsigned byte count L, then L bytes of GBK (no terminator)
//   byte array (Thumb)    2-byte dimension count D; D = 1: 4-byte count C, 4-byte lower bound (0),
//                         C bytes; D = 0 (never filled): nothing more
// FileName, NewName and ClassName are stored scrambled with ScrambleKey; the password is
// scrambled in memory already; all other texts are stored as held.
#include "records/picrecord.h"

#include <QIODevice>

namespace SaveSZModule {

void JiaMiPicFields(PicList &list);
void JieMiPicFields(PicList &list);
// FileName, NewName and ClassName of one record scrambled with key (ScrambleKey).
void scramble(PicRecord &p, const QString &key);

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

// One record encoded in three parts, so that a writer can stream the thumbnail between them: the
// fields before Thumb (head), the array's header (arrayHeader), Thumb's bytes, the fields after it
// (tail). false when a text does not fit its 2-byte length.
bool encodeAround(const PicRecord &p, QByteArray &head, QByteArray &tail);
QByteArray arrayHeader(const QByteArray &thumb);

} // namespace SaveSZModule
