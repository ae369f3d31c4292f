/*
 * Tests the PicList helpers and WorkspaceState::restoreFromSearch: a fresh list counts as empty, a
 * deep copy shares nothing with its source, and the full list comes back only while searching.
 */
#include "records/workspacestate.h"

#include <QtTest>

class tst_PicLists : public QObject
{
    Q_OBJECT
private slots:
    void freshListIsEmptyList();
    void deepCopyIsIndependent();
    void restoreFromSearch();
};

void tst_PicLists::freshListIsEmptyList()
{
    const PicList l = PicLists::freshList();
    QCOMPARE(l.size(), 1);
    QVERIFY(PicLists::isEmptyList(l));
    QCOMPARE(l[0].Index, 0);
    QVERIFY(l[0].Thumb.isNull());
}

void tst_PicLists::deepCopyIsIndependent()
{
    PicList src = PicLists::freshList();
    src[0].FileName = "a.jpg";
    src[0].Thumb = QByteArray("thumb");
    PicList copy = PicLists::deepCopy(src);
    // Writing into the copy's string and bytes in place must leave the source untouched.
    copy[0].FileName[0] = QLatin1Char('b');
    copy[0].Thumb[0] = 'X';
    PicLists::append(copy).FileName = "c.jpg";
    QCOMPARE(src.size(), 1);
    QCOMPARE(src[0].FileName, QString("a.jpg"));
    QCOMPARE(src[0].Thumb, QByteArray("thumb"));
    // After the append the copy holds two records, so its upper bound is 1.
    QCOMPARE(PicLists::upperBound(copy), 1);
}

void tst_PicLists::restoreFromSearch()
{
    WorkspaceState s;
    s.PicsAll = PicList(3);
    s.PicsAll[0].DataFilePassword = "pw";
    s.Pics = PicList(1);
    s.Searching = true;
    s.restoreFromSearch();
    QVERIFY(!s.Searching);
    // While searching, Pics takes back all three records, fields included.
    QCOMPARE(s.Pics.size(), 3);
    QCOMPARE(s.Pics[0].DataFilePassword, QString("pw"));
    // Not searching: the list shown stays.
    s.PicsAll.clear();
    s.restoreFromSearch();
    QCOMPARE(s.Pics.size(), 3);
}

QTEST_GUILESS_MAIN(tst_PicLists)
#include "tst_piclists.moc"
