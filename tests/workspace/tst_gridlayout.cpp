/*
 * Tests GridLayout's twip geometry: the window's panes for a 16000 x 11000 twip window with the
 * side frame shown or hidden, the split of an area into a row-major grid of cells, the carry of
 * pixel rounding from cell to cell, and the rows inside one cell. Each expected rectangle is
 * written out in twips so a change in any offset shows up as a failed compare.
 */
#include "workspace/gridlayout.h"

#include <QtTest>

// Lets TwipRect travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(TwipRect)

namespace QTest {
template<>
char *toString(const TwipRect &r)
{
    // QTest frees the returned buffer with delete[], hence the qstrdup copy; failures then print
    // as (left, top, width x height).
    return qstrdup(QStringLiteral("(%1, %2, %3 x %4)").arg(r.left).arg(r.top).arg(r.width).arg(r.height).toUtf8());
}
} // namespace QTest

class tst_GridLayout : public QObject
{
    Q_OBJECT
private slots:
    void windowLayout_data()
    {
        QTest::addColumn<bool>("frameShown");
        QTest::addColumn<TwipRect>("ban");
        QTest::addColumn<TwipRect>("scroll");
        // The scroll bar sits 20 twips past the picture area in both rows: 100 + 15440 + 20 =
        // 15560 and 3600 + 11890 + 20 = 15510.
        QTest::addRow("panel hidden") << false << TwipRect{100, 900, 15440, 8940} << TwipRect{15560, 900, 300, 8940};
        QTest::addRow("panel shown") << true << TwipRect{3600, 900, 11890, 8940} << TwipRect{15510, 900, 300, 8940};
    }
    void windowLayout()
    {
        QFETCH(bool, frameShown);
        QFETCH(TwipRect, ban);
        QFETCH(TwipRect, scroll);
        const GridLayout::WindowLayout l = GridLayout::resizeLayout(16000, 11000, frameShown);
        QCOMPARE(l.PictureBAN, ban);
        QCOMPARE(l.VScroll1, scroll);
        QCOMPARE(l.FrameCM, (TwipRect{0, 800, 3500, 8940}));
        QCOMPARE(l.ListCM, (TwipRect{240, 240, 3020, 8460}));
        QCOMPARE(l.JDTiao1, (TwipRect{0, 9880, 16000, 300}));
    }

    void cellsOfThreeByFive()
    {
        // With 0 as the last argument the sizes stay exact: 15440 / 5 columns = 3088, 8940 / 3
        // rows = 2980; index 5 is the first cell of the second row.
        const QVector<TwipRect> cells = GridLayout::gridCells(15440, 8940, 3, 5, 15, 0);
        QCOMPARE(cells.size(), 15);
        QCOMPARE(cells.at(0), (TwipRect{0, 0, 3088, 2980}));
        QCOMPARE(cells.at(4), (TwipRect{4 * 3088, 0, 3088, 2980}));
        QCOMPARE(cells.at(5), (TwipRect{0, 2980, 3088, 2980}));
        QCOMPARE(cells.at(14), (TwipRect{4 * 3088, 2 * 2980, 3088, 2980}));
    }

    // Stored in whole pixels, the next cell starts from the stored values: 1000 twips over 3
    // columns at 15 twips a pixel is 22 pixels (330 twips) a cell, so the row ends at 990.
    void roundingCarriesAlongTheRow()
    {
        const QVector<TwipRect> cells = GridLayout::gridCells(1000, 1000, 1, 3, 3, 15);
        QCOMPARE(cells.at(0).width, 330.0);
        QCOMPARE(cells.at(1).left, 330.0);
        QCOMPARE(cells.at(2).left, 660.0);
        for (const TwipRect &c : cells)
            QCOMPARE(toPixelRect(c, 15).width(), 22);
    }

    void gridEdges()
    {
        const QVector<TwipRect> one = GridLayout::gridCells(15440, 8940, 1, 1, 1, 0);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.at(0), (TwipRect{0, 0, 15440, 8940}));
        const QVector<TwipRect> six = GridLayout::gridCells(6000, 6000, 6, 6, 36, 0);
        QCOMPARE(six.size(), 36);
        QCOMPARE(six.at(35), (TwipRect{5000, 5000, 1000, 1000}));
        // Zero rows yields no cells at all.
        QVERIFY(GridLayout::gridCells(100, 100, 0, 5, 0, 0).isEmpty());
    }

    void cellRows()
    {
        const double H = 2980, W = 3088;
        const GridLayout::CellLayout c = GridLayout::cellLayout(W, H);
        // Rows are placed up from the cell's bottom: checks 335 above it, text rows 275 apart
        // (610, 885, 1160), the picture above 1300.
        QCOMPARE(c.checkC, (TwipRect{1080, H - 335, 1215, 255}));
        QCOMPARE(c.checkSel, (TwipRect{2280, H - 335, 855, 255}));
        QCOMPARE(c.text[2], (TwipRect{1080, H - 610, W - 1080, 270}));
        QCOMPARE(c.text[1].top, H - 885);
        QCOMPARE(c.text[0].top, H - 1160);
        QCOMPARE(c.label[0], (TwipRect{240, H - 1160, 735, 255}));
        QCOMPARE(c.picture, (TwipRect{0, 0, W, H - 1300}));
        // For H = 2980 the picture is 1680 high; the list starts a quarter down (420) and takes
        // the other 1260.
        QCOMPARE(c.list, (TwipRect{1080, (H - 1300) / 4, W, (H - 1300) / 4 * 3}));
    }

    void lowCellKeepsItsPicture()
    {
        // Only the height is kept: the picture still follows the cell's width.
        const GridLayout::CellLayout c = GridLayout::cellLayout(3000, 1200, 800);
        QCOMPARE(c.picture, (TwipRect{0, 0, 3000, 800}));
        // The list takes three quarters of the kept 800: 600.
        QCOMPARE(c.list.height, 600.0);
        QCOMPARE(c.checkC.top, 1200 - 335.0);
    }
};

QTEST_GUILESS_MAIN(tst_GridLayout)
#include "tst_gridlayout.moc"
