#pragma once
// Placement rules of the main window, in twips, kept apart from the widgets so they can be checked
// against the designed figures. The window applies them in whole pixels (twips / TwipsPerPixel).
#include <QRect>
#include <QVector>


struct TwipRect
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    bool operator==(const TwipRect &) const = default;
};

// A twips rectangle in whole pixels: every side rounded half to even after dividing by tpp.
QRect toPixelRect(const TwipRect &r, double twipsPerPixel);

namespace GridLayout {

// Where the resize puts the controls it owns. W and H are the window's outer size in twips (frame,
// caption bar and menu bar included); positions are in the client area below the menu bar.
struct WindowLayout
{
    TwipRect PictureBAN;
    TwipRect FrameCM;
    TwipRect ListCM;  // inside FrameCM
    TwipRect VScroll1;
    TwipRect JDTiao1;
};
WindowLayout resizeLayout(double W, double H, bool frameShown);

// Cell rectangles of one page: cell width = panel width / columns and height = panel height / rows;
// cell 0 at the top left, each next cell right of the previous one, and the first cell of a row
// below the previous cell. Every value is stored as the window holds it (whole pixels of
// twipsPerPixel twips; 0 keeps fractional twips) and the next cell is placed from the stored values,
// so rounding carries along a row exactly as in the window. Empty for a grid without rows or columns.
QVector<TwipRect> gridCells(double panelW, double panelH, int hanNum, int lieNum, int pageSize,
                            double twipsPerPixel);

// The controls of one thumbnail cell of W x H twips.
struct CellLayout
{
    TwipRect frame;
    TwipRect picture;                // a cell lower than 1300 gives no height: the picture keeps its own
    TwipRect list;                   // the suggestion list, over the lower three quarters of the picture
    TwipRect label[3];               // "老文件名", "新文件名", "类名"
    TwipRect text[3];                // old name, new name, class
    TwipRect checkC;                 // "是否有效"
    TwipRect checkSel;               // "选择"
};
// pictureHeightBefore is the picture's height when the cell is too low to give it one.
CellLayout cellLayout(double W, double H, double pictureHeightBefore = 0);

} // namespace GridLayout
