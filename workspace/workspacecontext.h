#pragma once
// Everything a workspace command works on: the shared lists and folder, the main window's state,
// the window itself (through WindowInterface) and the re-entry guard. The main window owns one;
// tests make one over a recording window. Messages and questions go through platform::prompter().
#include "records/workspacestate.h"
#include "workspace/originalfiles.h"
#include "workspace/runguard.h"
#include "workspace/windowinterface.h"
#include "workspace/windowstate.h"

struct WorkspaceContext;
// Puts the full list back when a search result is shown (Pics = PicsAll, Searching off) and
// refreshes the grid; nothing otherwise. Every command that works on the whole list starts with it.
void endSearch(WorkspaceContext &ctx);

struct WorkspaceContext
{
    explicit WorkspaceContext(WindowInterface &window) : ui(window) {}

    WorkspaceState ws;
    WindowState win;
    WindowInterface &ui;
    RunGuard guard;
    // The originals the renaming and the undo of this run moved: the undo trusts these without
    // reading them again.
    OriginalFiles::MovedFiles movedOriginals;
};
