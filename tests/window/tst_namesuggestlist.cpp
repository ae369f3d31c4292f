/*
 * Checks ShowNameSuggestList through a line edit and a list widget wired together. Each text
 * change refills the list from the picture-name lines, matching the typed text against a line's
 * own text or against the initials that BuildNameInitials derived for it. The fixture owns the
 * workspace state, and the handler reads it on every change. So a test can swap the name list and
 * rebuild the initials mid-test, and the next keystroke uses the new lists. The cases cover
 * narrowing, blanks, emptying the box, and a one-line list, where the list box keeps whatever
 * visibility it had.
 */
#include "window/namesuggestlist.h"

#include "records/nameinitials.h"

#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace FanYiPingYingModule;

// A new-name box with its suggestion list under it, wired the way a thumbnail cell wires them.
class SuggestFixture
{
public:
    // The initials are built before the signal is connected, because every change reads
    // PicNameInitials alongside PicNameList. The window is shown first so that isVisible can
    // report true for the list later. The list is then hidden so each test starts with no
    // suggestions on screen.
    explicit SuggestFixture(const QStringList &names)
    {
        state.PicNameList = names;
        BuildNameInitials(state);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&box);
        layout->addWidget(&list);
        QObject::connect(&box, &QLineEdit::textChanged, &box, [this] {
            ShowNameSuggestList(box, list, state.PicNameList, state.PicNameInitials);
        });
        window.show();
        list.hide();
    }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text();
        return out;
    }
    // Unlike items(), this returns only the rows the handler selected, which the tests expect to
    // be the first row of the refilled list.
    QStringList selected() const
    {
        QStringList out;
        for (const QListWidgetItem *item : list.selectedItems())
            out << item->text();
        return out;
    }

    WorkspaceState state;
    // The box and list become children of the window through its layout. Declared after it, they
    // are destroyed first and leave the window, so the window never deletes these members itself.
    QWidget window;
    QLineEdit box;
    QListWidget list;
};

class tst_NameSuggestList : public QObject
{
    Q_OBJECT
private slots:
    void typingNarrowsAndHides();
    void blanksOfferEveryLineFirstSelected();
    void emptyingTheBoxHides();
    void shortListKeepsVisibility();
};

namespace {
// Each line is a name, a TAB, then its class. The second line carries blanks at both ends, so it
// must still be found and offered as stored.
const QStringList dishes {"红烧肉\t热菜", "  白切鸡\t凉菜 ", "宫保鸡丁\t热菜", "糖醋排骨\t热菜"};
}

void tst_NameSuggestList::typingNarrowsAndHides()
{
    SuggestFixture f(dishes);
    QTest::keyClicks(&f.box, "h");
    QVERIFY(f.list.isVisible());
    QCOMPARE(f.items(), QStringList {"红烧肉\t热菜"});
    QCOMPARE(f.list.currentRow(), 0);
    QCOMPARE(f.selected(), QStringList {"红烧肉\t热菜"});

    // Typing continues from "h", giving "hSR". Matching ignores letter case, so the initials
    // beginning "hsr" still match.
    QTest::keyClicks(&f.box, "SR");
    QVERIFY(f.list.isVisible());
    QCOMPARE(f.items(), QStringList {"红烧肉\t热菜"});

    QTest::keyClicks(&f.box, "c"); // hsrc: the TAB stands between r and c
    QVERIFY(!f.list.isVisible());
    QCOMPARE(f.list.count(), 0);

    // The class after the TAB also matches. Both 热菜 lines come back in list order, and the first
    // of them is selected.
    f.box.setText(QStringLiteral("热菜"));
    QVERIFY(f.list.isVisible());
    QCOMPARE(f.items(), (QStringList {"红烧肉\t热菜", "宫保鸡丁\t热菜"}));
    QCOMPARE(f.selected(), QStringList {"红烧肉\t热菜"});
}

void tst_NameSuggestList::blanksOfferEveryLineFirstSelected()
{
    SuggestFixture f(dishes);
    // Text of blanks only is no filter: every line is offered unchanged, including the blanks of
    // the second line.
    QTest::keyClicks(&f.box, "  ");
    QVERIFY(f.list.isVisible());
    QCOMPARE(f.items(), dishes);
    QCOMPARE(f.selected(), QStringList {dishes.first()});
}

void tst_NameSuggestList::emptyingTheBoxHides()
{
    SuggestFixture f(dishes);
    QTest::keyClicks(&f.box, "q");
    QVERIFY(f.list.isVisible());
    QTest::keyClick(&f.box, Qt::Key_Backspace);
    QCOMPARE(f.box.text(), QString());
    QVERIFY(!f.list.isVisible());
    // Hiding leaves the items; the next change refills the list.
    QCOMPARE(f.items(), QStringList {dishes[1]});
    // "gb" picks out the one line whose initials begin with those letters, and the refilled list
    // is shown again.
    QTest::keyClicks(&f.box, "gb");
    QCOMPARE(f.items(), QStringList {dishes[2]});
    QVERIFY(f.list.isVisible());
}

void tst_NameSuggestList::shortListKeepsVisibility()
{
    SuggestFixture f(dishes);
    QTest::keyClicks(&f.box, "h");
    QVERIFY(f.list.isVisible());

    // The list is replaced by one of a single line: each change empties the list box and leaves
    // it shown or hidden as it was.
    f.state.PicNameList = QStringList {"红烧肉\t热菜"};
    BuildNameInitials(f.state);
    QTest::keyClicks(&f.box, "s");
    QCOMPARE(f.list.count(), 0);
    QVERIFY(f.list.isVisible());

    f.list.hide();
    QTest::keyClicks(&f.box, "r");
    QCOMPARE(f.list.count(), 0);
    QVERIFY(!f.list.isVisible());
}

QTEST_MAIN(tst_NameSuggestList)
#include "tst_namesuggestlist.moc"
