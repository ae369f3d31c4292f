/*
 * Table-driven checks of CellEvents: how a modifier mask maps to a key state, how a click selects
 * records under Shift, Ctrl or no modifier, how EnterG copies a name or class onto selected
 * records, and how single field edits land. Selection is written as strings: withFlags turns "1-0"
 * into three records whose Selected is "1", "" and "0", and flags turns a list back the same way.
 * Each test builds a fresh WorkspaceContext over a RecordingWindow and checks refresh counts and
 * DataChanged alongside the records.
 */
#include "recordingwindow.h"
#include "workspace/cellevents.h"

#include <QtTest>

namespace {
// A list of n records, none selected ("" as read from a file).
PicList listOf(int n)
{
    // Only FileName is set, as "p0.jpg", "p1.jpg" and so on; Selected stays empty.
    PicList l;
    for (int i = 0; i < n; ++i) {
        PicRecord r;
        r.FileName = QStringLiteral("p%1.jpg").arg(i);
        l.append(r);
    }
    return l;
}

// The Selected texts of the list joined, "" written as "-".
QString flags(const PicList &l)
{
    QString s;
    for (const PicRecord &r : l)
        s += r.Selected.isEmpty() ? QStringLiteral("-") : r.Selected;
    return s;
}

PicList withFlags(const QString &f)
{
    // The list is as long as the string; each character becomes that record's Selected, with '-'
    // giving an empty text.
    PicList l = listOf(int(f.size()));
    for (int i = 0; i < f.size(); ++i)
        l[i].Selected = f.at(i) == QLatin1Char('-') ? QString() : QString(f.at(i));
    return l;
}
} // namespace

class tst_CellEvents : public QObject
{
    Q_OBJECT
private slots:
    void modKeyState_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // Mask bits are 1 Shift, 2 Ctrl, 4 Alt; mask 0 returns the earlier state unchanged. The
        // states are not the masks: Shift+Ctrl (3) gives 4 and Alt alone (4) gives 3.
        QTest::addRow("none keeps") << 0 << 6 << 6;
        QTest::addRow("Shift") << 1 << 0 << 1;
        QTest::addRow("Ctrl") << 2 << 0 << 2;
        QTest::addRow("Shift+Ctrl") << 3 << 0 << 4;
        QTest::addRow("Alt") << 4 << 0 << 3;
        QTest::addRow("Shift+Alt") << 5 << 0 << 5;
        QTest::addRow("Ctrl+Alt") << 6 << 0 << 6;
        QTest::addRow("all three") << 7 << 0 << 7;
    }
    void modKeyState()
    {
        QFETCH(int, mask);
        QFETCH(int, before);
        QFETCH(int, after);
        QCOMPARE(CellEvents::modKeyStateFor(mask, before), after);
    }

    void shiftMask()
    {
        QCOMPARE(CellEvents::shiftMask(Qt::NoModifier), 0);
        QCOMPARE(CellEvents::shiftMask(Qt::ShiftModifier | Qt::AltModifier), 5);
        // The keypad flag adds nothing: Ctrl plus keypad still gives 2.
        QCOMPARE(CellEvents::shiftMask(Qt::ControlModifier | Qt::KeypadModifier), 2);
    }

    // Flags before, the modifier state, the anchor, the clicked record and its new value, flags after.
    void selection_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("idx");
        QTest::addColumn<QString>("v");
        QTest::addColumn<QString>("after");
        // Shift from anchor 0 to record 3 writes "1" into records 0 to 3, giving "1111--".
        QTest::addRow("first Shift click ranges from record 0") << "------" << 1 << 0 << 3 << "1" << "1111--";
        QTest::addRow("Shift click before the anchor") << "----1-" << 1 << 4 << 1 << "1" << "-1111-";
        // The range 1..4 gets the new value "0", while records 0 and 5 keep "1": "100001".
        QTest::addRow("Shift click that unticks") << "111111" << 1 << 1 << 4 << "0" << "100001";
        // With three records and anchor 9, only records 1 and 2 of the range 1..9 exist and get
        // "1".
        QTest::addRow("Shift range past the end is passed over") << "---" << 1 << 9 << 1 << "1" << "-11";
        QTest::addRow("Ctrl adds one") << "1-----" << 2 << 0 << 4 << "1" << "1---1-";
        // State 4 (and state 3 below) acts as a plain click: every record is written "0", then the
        // clicked one gets v.
        QTest::addRow("Shift+Ctrl is a plain click") << "11----" << 4 << 0 << 3 << "1" << "000100";
        QTest::addRow("Alt is a plain click") << "11----" << 3 << 0 << 3 << "1" << "000100";
        QTest::addRow("plain click") << "1-1---" << 0 << 0 << 5 << "1" << "000001";
        QTest::addRow("plain untick leaves nothing selected") << "1-1--1" << 0 << 0 << 5 << "0" << "000000";
    }
    void selection()
    {
        QFETCH(QString, before);
        QFETCH(int, keys);
        QFETCH(int, anchor);
        QFETCH(int, idx);
        QFETCH(QString, v);
        QFETCH(QString, after);
        RecordingWindow rw;
        WorkspaceContext ctx(rw);
        ctx.ws.Pics = withFlags(before);
        ctx.win.ModKeyState = keys;
        ctx.win.LastClickedIndex = anchor;
        CellEvents::SelAClick(ctx, idx, v);
        QCOMPARE(flags(ctx.ws.Pics), after);
        // Whatever the modifiers, the clicked record becomes the next anchor, one refresh follows,
        // and selection never sets DataChanged.
        QCOMPARE(ctx.win.LastClickedIndex, idx);
        QCOMPARE(rw.refreshes, 1);
        QVERIFY(!ctx.ws.DataChanged);
    }

    void enterCopy_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("classes");
        QTest::addColumn<bool>("changed");
        // Box "1" copies into NewName and box "2" into ClassName, only on records whose Selected
        // is "1" (records 0 and 3).
        QTest::addRow("new name") << "1" << QStringList{"鱼", "", "", "鱼"} << QStringList{"", "", "", ""} << true;
        QTest::addRow("class") << "2" << QStringList{"", "", "", ""} << QStringList{"热菜", "", "", "热菜"} << true;
        QTest::addRow("old name writes nothing") << "0" << QStringList{"", "", "", ""} << QStringList{"", "", "", ""}
                                                 << false;
    }
    void enterCopy()
    {
        QFETCH(QString, box);
        QFETCH(QStringList, names);
        QFETCH(QStringList, classes);
        QFETCH(bool, changed);
        RecordingWindow rw;
        WorkspaceContext ctx(rw);
        ctx.ws.Pics = withFlags(QStringLiteral("10-1")); // "0" and "" are passed over
        CellEvents::EnterG(ctx, box, QStringLiteral("鱼"), QStringLiteral("热菜"));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(ctx.ws.Pics.at(i).NewName, names.at(i));
            QCOMPARE(ctx.ws.Pics.at(i).ClassName, classes.at(i));
        }
        // The list is refreshed once even for box "0", which writes nothing.
        QCOMPARE(rw.refreshes, 1);
        // The copied names are kept from being lost on closing.
        QCOMPARE(ctx.ws.DataChanged, changed);
        // Nothing selected: nothing copied, nothing changed.
        ctx.ws.DataChanged = false;
        ctx.ws.Pics = withFlags(QStringLiteral("00-0"));
        CellEvents::EnterG(ctx, box, QStringLiteral("鱼"), QStringLiteral("热菜"));
        QVERIFY(!ctx.ws.DataChanged);
    }

    void fieldWrites()
    {
        RecordingWindow rw;
        WorkspaceContext ctx(rw);
        ctx.ws.Pics = listOf(3);
        CellEvents::ActureClick(ctx, 1, QStringLiteral("2"));
        CellEvents::MyTextXChange1(ctx, 2, QStringLiteral("汤"));
        CellEvents::MyTextXChange2(ctx, 0, QStringLiteral("凉菜"));
        // Index 7 is past the end of a three-record list: nothing is written and the list does not
        // grow.
        CellEvents::MyTextXChange1(ctx, 7, QStringLiteral("out of the list"));
        QCOMPARE(ctx.ws.Pics.at(1).Valid, QStringLiteral("2"));
        QCOMPARE(ctx.ws.Pics.at(2).NewName, QStringLiteral("汤"));
        QCOMPARE(ctx.ws.Pics.at(0).ClassName, QStringLiteral("凉菜"));
        QCOMPARE(ctx.ws.Pics.size(), 3);
        // Single field writes neither refresh the list nor set DataChanged.
        QCOMPARE(rw.refreshes, 0);
        QVERIFY(!ctx.ws.DataChanged);
    }
};

QTEST_GUILESS_MAIN(tst_CellEvents)
#include "tst_cellevents.moc"
