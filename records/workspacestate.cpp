#include "records/workspacestate.h"

void WorkspaceState::restoreFromSearch()
{
    if (!Searching)
        return;
    Pics = PicLists::deepCopy(PicsAll);
    Searching = false;
}
