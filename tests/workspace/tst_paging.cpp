/*
 * Checks Paging's page arithmetic: how many pages a count of records needs, which cell of a page
 * shows which record, and the caption built from those counts. Every case uses 15 cells a page,
 * shown in the caption as 3 rows by 5 columns.
 */
#include "workspace/paging.h"

#include <QtTest>

namespace {
PicList listOf(int n)
{
    PicList l;
    for (int i = 0; i < n; ++i) {
        PicRecord r;
        r.FileName = QStringLiteral("p%1.jpg").arg(i);
        l.append(r);
    }
    // For zero records this returns the fresh list instead of an empty one, so the empty cases see
    // what a new workspace holds.
    return l.isEmpty() ? PicLists::freshList() : l;
}
} // namespace

class tst_Paging : public QObject
{
    Q_OBJECT
private slots:
    void pageCount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("pages");
        QTest::addRow("15 at 15") << 15 << 15 << 1;
        QTest::addRow("16 at 15") << 16 << 15 << 2;
        QTest::addRow("30 at 15") << 30 << 15 << 2;
        // The empty list is the fresh list of one record, so its total is 1, not 0, and it still
        // needs one page.
        QTest::addRow("the empty list") << 1 << 15 << 1;
        QTest::addRow("40 at 15") << 40 << 15 << 3;
        QTest::addRow("1 x 1 grid") << 7 << 1 << 7;
    }
    void pageCount()
    {
        QFETCH(int, total);
        QFETCH(int, perPage);
        QFETCH(int, pages);
        QCOMPARE(Paging::pageCount(total, perPage), std::optional<qint32>(pages));
    }

    void pageCountThatCannotBe()
    {
        QVERIFY(!Paging::pageCount(10, 0));
        // At one record a page, 32,768 pages gives no count while 32,767 still gives one; a page
        // size of 0 gives none either.
        QVERIFY(!Paging::pageCount(32768, 1));
        QCOMPARE(Paging::pageCount(32767, 1), std::optional<qint32>(32767));
    }

    void fill_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("firstRecord");
        QTest::addColumn<int>("cells");
        // Page 2 starts at record (2 - 1) × 15 = 15; of 16 records only record 15 is left, and it
        // goes in cell 0.
        QTest::addRow("16 records, page 2 shows cell 0 only") << 16 << 2 << 15 << 1;
        QTest::addRow("page 2 of 40: records 15 to 29") << 40 << 2 << 15 << 15;
        QTest::addRow("page past the last") << 16 << 3 << -1 << 0;
        QTest::addRow("first page of 15") << 15 << 1 << 0 << 15;
    }
    void fill()
    {
        QFETCH(int, records);
        QFETCH(int, page);
        QFETCH(int, firstRecord);
        QFETCH(int, cells);
        const QVector<Paging::CellFill> f = Paging::pageFill(listOf(records), page, 15);
        QCOMPARE(f.size(), cells);
        for (int i = 0; i < f.size(); ++i)
            QCOMPARE(f.at(i), (Paging::CellFill{i, firstRecord + i}));
    }

    void emptyNamesLeaveTheirCellsEmpty()
    {
        QVERIFY(Paging::pageFill(PicLists::freshList(), 1, 15).isEmpty());
        PicList l = listOf(3);
        // A record with no file name gets no cell, and the records after it keep their places:
        // record 2 is still in cell 2.
        l[1].FileName.clear();
        QCOMPARE(Paging::pageFill(l, 1, 15), (QVector<Paging::CellFill>{{0, 0}, {2, 2}}));
    }

    void caption()
    {
        QCOMPARE(Paging::pagingCaption(QStringLiteral("Photodata.qbz"), 40, 3, 2, 3, 5, 15),
                 QStringLiteral("Tavrinshel   文件名:Photodata.qbz 总记录数:40 总页数:3  当前页:2 行:3 列:5 每页显示:15"));
    }
};

QTEST_GUILESS_MAIN(tst_Paging)
#include "tst_paging.moc"
