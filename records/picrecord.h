#pragma once
// One picture of the current folder, and the lists of pictures the workspace shares.
// The field order is the order of the fields in the picture-data file and must not change.
#include <QByteArray>
#include <QString>
#include <QVector>

struct PicRecord
{
    qint32 SeqNo = 0;          // position in the listing or drop that created the record
    QString FileName;          // name of the original in Folder; "" in element 0 marks the empty list
    QString NewName;           // new name without extension
    QString ClassName;         // class; renamed originals move into a sub-folder of this name
    QString RenamedTo;         // name used by the last rename (undo data)
    QByteArray Thumb;          // ThumbBag bytes; a null array was never filled (no thumbnail)
    QString Valid;             // "1" takes part in rename, export and upload
    qint32 Index = 0;          // element 0: upper bound of the list
    QString Selected;          // "1" selected in the grid
    QString DataFilePassword;  // element 0: scrambled data-file password, "" for none
    QString PicNameListText;   // element 0: the picture-name list, lines joined by CR LF
    QString Folder;            // folder of the original, with a trailing "/"
    QString FileMD5;           // 32 upper-case hex digits, "" when no digest could be computed
    QString RenamedPath;       // full path after the last rename
    QString Reserved1;
    QString Reserved2;
    QString Reserved3;
    QString Reserved4;
    QString Reserved5;
    QString Reserved6;

    bool operator==(const PicRecord &) const = default;
};

// A list of records with lower bound 0; element 0 doubles as the list's header. Copies are
// values: a list, its texts and thumbnails share their storage with the copy until either is
// written to (Qt's implicit sharing), so copying a list costs no second set of thumbnails.
using PicList = QVector<PicRecord>;

namespace PicLists {

// A list of one record with every field empty: the empty list.
PicList freshList();
// A copy that shares no storage with source (every text and byte array detached). The commands
// never need one: a plain copy behaves the same and keeps one set of thumbnails.
PicList deepCopy(const PicList &source);
// Grows the list by one empty element at the top and returns it; the caller fills it and sets
// element 0's Index.
PicRecord &append(PicList &list);
// The list's upper bound (number of records minus one).
inline qint32 upperBound(const PicList &list) { return qint32(list.size()) - 1; }
// True for the empty list: one record whose FileName is "".
bool isEmptyList(const PicList &list);
// Flags are texts; only exactly "1" means yes.
inline bool isYes(const QString &flag) { return flag == QLatin1String("1"); }

} // namespace PicLists
