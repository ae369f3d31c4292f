/*
 * Computes window, grid and cell geometry in twips, and converts it to pixels with
 * round-half-even. resizeLayout places the panels from the window size, gridCells lays out one
 * page of cells row by row, and cellLayout positions the controls inside a cell from its bottom
 * upward.
 */
#include "workspace/gridlayout.h"

#include "platform/textrules.h"

QRect toPixelRect(const TwipRect &r, double twipsPerPixel)
{
    // Each of the four values is rounded on its own, so the pixel width is not derived from the
    // rounded edges.
    auto px = [twipsPerPixel](double t) { return int(platform::roundHalfEven(t / twipsPerPixel)); };
    return QRect(px(r.left), px(r.top), px(r.width), px(r.height));
}

namespace GridLayout {

WindowLayout resizeLayout(double W, double H, bool frameShown)
{
    WindowLayout l;
    l.PictureBAN.top = 900;
    // For example, H = 9000 gives a height of 9000 - 810 - 900 - 350 = 6940.
    l.PictureBAN.height = H - 810 - l.PictureBAN.top - 350;
    l.FrameCM = {0, l.PictureBAN.top - 100, 3500, l.PictureBAN.height};
    if (frameShown) {
        // With the frame shown, the panel starts 100 twips right of the 3500-wide frame and is W -
        // 4110 wide.
        l.PictureBAN.left = l.FrameCM.width + 100;
        l.PictureBAN.width = W - 610 - l.FrameCM.width;
    } else {
        l.PictureBAN.left = 100;
        l.PictureBAN.width = W - 560;
    }
    l.ListCM = {240, 240, l.FrameCM.width - 480, l.FrameCM.height - 480};
    l.VScroll1 = {l.PictureBAN.left + l.PictureBAN.width + 20, l.PictureBAN.top, 300, l.PictureBAN.height};
    l.JDTiao1 = {0, H - 300 - 820, W, 300};
    return l;
}

QVector<TwipRect> gridCells(double panelW, double panelH, int hanNum, int lieNum, int pageSize,
                            double twipsPerPixel)
{
    QVector<TwipRect> cells;
    // Any non-positive row count, column count or page size gives no cells.
    if (hanNum <= 0 || lieNum <= 0 || pageSize <= 0)
        return cells;
    // Snaps a twip value to a whole number of pixels. A non-positive twipsPerPixel leaves the
    // value as it is.
    auto stored = [twipsPerPixel](double t) {
        if (twipsPerPixel <= 0)
            return t;
        return double(platform::roundHalfEven(t / twipsPerPixel)) * twipsPerPixel;
    };
    // For example, panelW 9000 with 3 columns at 15 twips per pixel gives 3000 / 15 = 200 pixels,
    // so w = 3000.
    const double w = stored(panelW / lieNum);
    const double h = stored(panelH / hanNum);
    cells.reserve(pageSize);
    cells.append({0, 0, w, h});
    for (int i = 1; i < pageSize; ++i) {
        const TwipRect &prev = cells.at(i - 1);
        // Every lieNum-th cell starts a new row at left 0, one cell height lower; each position is
        // built from the previous cell and snapped again.
        if (i % lieNum != 0)
            cells.append({stored(prev.left + w), prev.top, w, h});
        else
            cells.append({0, stored(prev.top + h), w, h});
    }
    return cells;
}

CellLayout cellLayout(double W, double H, double pictureHeightBefore)
{
    constexpr double labelH = 255, textH = 270, checkH = 255;
    constexpr double labelLeft = 240, labelW = 735, textLeft = 1080;
    CellLayout c;
    c.frame = {0, 0, W, H};
    const double checkTop = H - checkH - 80;
    c.checkC = {textLeft, checkTop, 1215, checkH};
    c.checkSel = {2280, checkTop, 855, checkH};
    double above = checkTop;
    // The three label and text rows are stacked upward from the check boxes with 20-twip gaps, so
    // index 2 is the lowest.
    for (int i = 2; i >= 0; --i) {
        const double top = above - labelH - 20;
        c.label[i] = {labelLeft, top, labelW, labelH};
        c.text[i] = {textLeft, top, W - textLeft, textH};
        above = top;
    }
    // Only the height is refused in a low cell; the picture still takes the cell's width.
    const double picH = H - 1300 >= 0 ? H - 1300 : pictureHeightBefore;
    c.picture = {0, 0, W, picH};
    // The list takes the lower three quarters of the picture area: picH 2000 gives listH 1500 with
    // its top at 500.
    const double listH = picH / 4 * 3;
    c.list = {textLeft, picH - listH, W, listH};
    return c;
}

} // namespace GridLayout
