#include "records/workspacestate.h"

void WorkspaceState::restoreFromSearch()
{
    if (!Searching)
        return;
    // The full list is taken over, not copied: its thumbnails stay the only ones in memory.
    PicList full = std::move(PicsAll);
    PicsAll = PicList();
    SearchHits = PicList();
    // The hits are copies of records of PicsAll, in the order SearchHitPositions gives; a hit is
    // carried back only while it still matches the record it came from.
    if (SearchHitPositions.size() == Pics.size()) {
        for (qsizetype i = 0; i < Pics.size(); ++i) {
            const qint32 pos = SearchHitPositions[i];
            if (pos < 0 || pos >= full.size() || full[pos].FileName != Pics[i].FileName)
                continue;
            PicRecord &r = full[pos];
            const PicRecord &hit = Pics[i];
            r.NewName = hit.NewName;
            r.ClassName = hit.ClassName;
            r.Valid = hit.Valid;
            r.Selected = hit.Selected;
        }
    }
    Pics = std::move(full);
    SearchHitPositions.clear();
    Searching = false;
}
