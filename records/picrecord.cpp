/*
 * Builds, copies and tests picture lists: a fresh list is one empty header record, and a deep copy
 * detaches every text and the thumbnail so that nothing shares storage with the source.
 */
#include "records/picrecord.h"

namespace PicLists {
namespace {
void detach(QString &s) { s.detach(); }
} // namespace

PicList freshList() { return PicList(1); }

PicList deepCopy(const PicList &source)
{
    PicList copy = source;
    // Detaching the vector copies the records, but their texts and thumbnails still share storage,
    // so the loop detaches each of them.
    copy.detach();
    for (PicRecord &r : copy) {
        for (QString *s : {&r.FileName, &r.NewName, &r.ClassName, &r.RenamedTo, &r.Valid, &r.Selected,
                           &r.DataFilePassword, &r.PicNameListText, &r.Folder, &r.FileMD5, &r.RenamedPath,
                           &r.Reserved1, &r.Reserved2, &r.Reserved3, &r.Reserved4, &r.Reserved5, &r.Reserved6})
            detach(*s);
        if (!r.Thumb.isNull())
            r.Thumb.detach();
    }
    return copy;
}

PicRecord &append(PicList &list)
{
    list.append(PicRecord());
    return list.last();
}

bool isEmptyList(const PicList &list) { return list.size() == 1 && list.first().FileName.isEmpty(); }

} // namespace PicLists
