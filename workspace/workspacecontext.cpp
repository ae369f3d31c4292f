/*
 * Restores the full list after a search, then refreshes the grid.
 */
#include "workspace/workspacecontext.h"

void endSearch(WorkspaceContext &ctx)
{
    if (!ctx.ws.Searching)
        return;
    ctx.ws.restoreFromSearch();
    ctx.ui.refreshList();
}
