#pragma once
#include "records/workspacestate.h"

// Rebuilds PicNameInitials from PicNameList (same bounds).
void BuildNameInitials(WorkspaceState &state);
