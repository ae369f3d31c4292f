#pragma once
// The main window's answers to the events of its thumbnail cells (ShowP's signals, window/showp.h),
// and the modifier-key state the window keeps for them. The handlers write into Pics and refresh
// through WindowInterface::refreshList. The cell sets DataChanged itself for the valid box and typing;
// of these handlers only the Enter copy sets it (the names it copies must not be lost on closing); a
// change of selection does not.
#include "workspace/workspacecontext.h"

#include <Qt>

namespace CellEvents {

// The platform's modifier mask of a key or mouse event: Shift 1, Ctrl 2, Alt 4.
int shiftMask(Qt::KeyboardModifiers modifiers);

// ModKeyState after a key press with the modifier mask `mask`: 1 Shift, 2 Ctrl, 3 Alt, 4 Shift+Ctrl,
// 5 Shift+Alt, 6 Ctrl+Alt, 7 all three; a press without modifiers leaves `current` unchanged.
qint32 modKeyStateFor(int mask, qint32 current);

// Pics(idx).Valid = myActure.
void ActureClick(WorkspaceContext &ctx, qint64 idx, const QString &myActure);
// The selection rules, v being the select box's new value ("1" or "0"): with Shift (ModKeyState 1)
// the range from LastClickedIndex to idx gets v; with Ctrl (2) only idx; otherwise every record is
// unselected first and idx gets v. LastClickedIndex = idx; then the grid is refreshed.
void SelAClick(WorkspaceContext &ctx, qint64 idx, const QString &v);
// The Enter copy: every selected record gets the new name (leiMstrIndex "1") or the class ("2");
// "0" writes nothing. Marks the list changed when it copied to a record, then the grid is refreshed.
void EnterG(WorkspaceContext &ctx, const QString &leiMstrIndex, const QString &textXStr1,
            const QString &textXStr2);
// Pics(idx).NewName = text / Pics(idx).ClassName = text.
void MyTextXChange1(WorkspaceContext &ctx, qint64 idx, const QString &text);
void MyTextXChange2(WorkspaceContext &ctx, qint64 idx, const QString &text);

} // namespace CellEvents
