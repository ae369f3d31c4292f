/*
 * Applies a thumbnail cell's events to the records in Pics: the valid and select boxes, typing
 * into a name box, and the Enter copy of a name or class to every selected record. It also turns
 * modifier masks into the window's ModKeyState. SelAClick reads ModKeyState to choose its
 * selection rule and pairs it with LastClickedIndex for Shift ranges.
 */
#include "workspace/cellevents.h"

namespace CellEvents {

namespace {
PicRecord *recordAt(WorkspaceContext &ctx, qint64 idx)
{
    // Null for an index outside Pics, so the single-record handlers then write nothing.
    if (idx < 0 || idx >= ctx.ws.Pics.size())
        return nullptr;
    return &ctx.ws.Pics[idx];
}
} // namespace

int shiftMask(Qt::KeyboardModifiers modifiers)
{
    int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= 1;
    if (modifiers & Qt::ControlModifier)
        mask |= 2;
    if (modifiers & Qt::AltModifier)
        mask |= 4;
    return mask;
}

qint32 modKeyStateFor(int mask, qint32 current)
{
    // Indexed by mask, and masks 3 and 4 swap: Shift+Ctrl (mask 3) gives state 4 and Alt alone
    // (mask 4) gives state 3.
    static constexpr qint32 byMask[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    if (mask <= 0 || mask > 7)
        return current;
    return byMask[mask];
}

void ActureClick(WorkspaceContext &ctx, qint64 idx, const QString &myActure)
{
    if (PicRecord *r = recordAt(ctx, idx))
        r->Valid = myActure;
}

void SelAClick(WorkspaceContext &ctx, qint64 idx, const QString &v)
{
    PicList &pics = ctx.ws.Pics;
    switch (ctx.win.ModKeyState) {
    case 1: {
        // The ends are ordered, so a range clicked upward (last 7, now 3) covers 3 to 7; a
        // negative start is clamped to 0 and the end to the list's size.
        const qint64 from = qMin<qint64>(ctx.win.LastClickedIndex, idx);
        const qint64 to = qMax<qint64>(ctx.win.LastClickedIndex, idx);
        for (qint64 i = qMax<qint64>(from, 0); i <= to && i < pics.size(); ++i)
            pics[i].Selected = v;
        break;
    }
    case 2:
        if (PicRecord *r = recordAt(ctx, idx))
            r->Selected = v;
        break;
    default:
        for (PicRecord &r : pics)
            r.Selected = QStringLiteral("0");
        if (PicRecord *r = recordAt(ctx, idx))
            r->Selected = v;
        break;
    }
    ctx.win.LastClickedIndex = qint32(idx);
    ctx.ui.refreshList();
}

void EnterG(WorkspaceContext &ctx, const QString &leiMstrIndex, const QString &textXStr1,
            const QString &textXStr2)
{
    const bool copies = leiMstrIndex == QLatin1String("1") || leiMstrIndex == QLatin1String("2");
    for (PicRecord &r : ctx.ws.Pics) {
        if (!PicLists::isYes(r.Selected))
            continue;
        if (leiMstrIndex == QLatin1String("1"))
            r.NewName = textXStr1;
        else if (leiMstrIndex == QLatin1String("2"))
            r.ClassName = textXStr2;
        if (copies)
            ctx.ws.DataChanged = true;
    }
    ctx.ui.refreshList();
}

void MyTextXChange1(WorkspaceContext &ctx, qint64 idx, const QString &text)
{
    if (PicRecord *r = recordAt(ctx, idx))
        r->NewName = text;
}

void MyTextXChange2(WorkspaceContext &ctx, qint64 idx, const QString &text)
{
    if (PicRecord *r = recordAt(ctx, idx))
        r->ClassName = text;
}

} // namespace CellEvents
