// The grid size dialog with real widgets: the change rule of its boxes, the arrows, and what OK
// stores and hands back to the main window.
#include "window/frmoptions.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Reads one key of the "With" group. An empty result means the key was never written, which is how
// the tests prove that nothing was stored.
QString setting(const char *key) { return platform::GetSetting("With", QString::fromLatin1(key)); }
} // namespace

class tst_frmOptions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheCurrentGrid();
    void changeRule_data();
    void changeRule();
    void typingOutOfRangeIsReplacedAtOnce();
    void arrows_data();
    void arrows();
    void okStoresAndAsksForANewLayout_data();
    void okStoresAndAsksForANewLayout();
    void unchangedGridStoresNothing();
    void rowsNotANumberAreRefused();
    void cancelAndEscStoreNothing();

private:
    QPushButton *button(frmOptions &d, const char *name) { return d.findChild<QPushButton *>(name); }
    QLineEdit *box(frmOptions &d, const char *name) { return d.findChild<QLineEdit *>(name); }

    // A new temporary folder per test function, so settings written by one test cannot be read by
    // the next.
    std::unique_ptr<QTemporaryDir> m_settings;
    // Records messages instead of showing boxes. The tests check it to tell a silent OK from the
    // not-a-number refusal.
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
    // Each dialog gets this state, and OK writes the accepted grid back into it. The tests read it
    // afterwards.
    WindowState m_state;
};

void tst_frmOptions::init()
{
    m_settings = std::make_unique<QTemporaryDir>();
    // The settings folder must be set before any dialog is built, since dialogs read and write
    // settings through it.
    platform::setSettingsFolder(m_settings->path());
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_state = WindowState();
    // A 3 by 5 grid with page size 15, their product. This lets a test tell an untouched page size
    // from a recomputed one.
    m_state.HanNum = 3;
    m_state.LieNum = 5;
    m_state.PageSize = 15;
}

void tst_frmOptions::cleanup()
{
    m_prompter.reset();
    platform::setSettingsFolder({});
}

void tst_frmOptions::opensWithTheCurrentGrid()
{
    frmOptions d(m_state);
    QCOMPARE(d.windowTitle(), QString("选项"));
    QCOMPARE(box(d, "TextHan")->text(), QString("3"));
    QCOMPARE(box(d, "TextLie")->text(), QString("5"));
    for (const char *name : {"Command1", "Command2", "Command3", "Command4", "cmdOK", "cmdCancel"})
        QVERIFY2(button(d, name), name);
}

// The rows show the change rule: the text's leading number decides. Below 1 the box shows "1",
// above 6 it shows "6", and otherwise the text stands as set. So "abc" and "" count as 0 and
// become "1", "6.5" becomes "6", while "2a" (2) and "3.5" stay.
void tst_frmOptions::changeRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0") << "0" << "1";
    QTest::newRow("9") << "9" << "6";
    QTest::newRow("empty") << "" << "1";
    QTest::newRow("letters") << "abc" << "1";
    QTest::newRow("negative") << "-2" << "1";
    QTest::newRow("6.5") << "6.5" << "6";
    QTest::newRow("2a stands") << "2a" << "2a";
    QTest::newRow("3.5 stands") << "3.5" << "3.5";
    QTest::newRow("0.5") << "0.5" << "1";
}

void tst_frmOptions::changeRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    frmOptions d(m_state);
    for (const char *name : {"TextHan", "TextLie"}) {
        // setText alone fires the change handling, so the rule applies without showing the dialog
        // or typing.
        box(d, name)->setText(text);
        QCOMPARE(box(d, name)->text(), shown);
    }
}

// Selecting all before each key makes every key one whole change. "9" becomes "6", Backspace
// leaves an empty box that becomes "1", and "0" becomes "1".
void tst_frmOptions::typingOutOfRangeIsReplacedAtOnce()
{
    frmOptions d(m_state);
    d.show();
    QLineEdit *rows = box(d, "TextHan");
    rows->selectAll();
    QTest::keyClicks(rows, "9");
    QCOMPARE(rows->text(), QString("6"));
    rows->selectAll();
    QTest::keyClick(rows, Qt::Key_Backspace);
    QCOMPARE(rows->text(), QString("1"));
    rows->selectAll();
    QTest::keyClick(rows, Qt::Key_0);
    QCOMPARE(rows->text(), QString("1"));
}

// An arrow steps the leading number by one and the change rule then applies. At 6, Up keeps "6"
// and at 1, Down keeps "1". Fractions keep their part, so 3.5 steps to 4.5 and 2.5. From "2a", Up
// gives "3" while Down leaves the text alone.
void tst_frmOptions::arrows_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("afterUp");
    QTest::addColumn<QString>("afterDown");
    QTest::newRow("6") << "6" << "6" << "5";
    QTest::newRow("1") << "1" << "2" << "1";
    QTest::newRow("3.5") << "3.5" << "4.5" << "2.5";
    QTest::newRow("2a: up from its number, down does nothing") << "2a" << "3" << "2a";
    QTest::newRow("1.5: down gives 0.5, which becomes 1") << "1.5" << "2.5" << "1";
}

void tst_frmOptions::arrows()
{
    QFETCH(QString, start);
    QFETCH(QString, afterUp);
    QFETCH(QString, afterDown);
    const struct
    {
        const char *box, *up, *down;
    } pairs[] = {{"TextHan", "Command1", "Command2"}, {"TextLie", "Command3", "Command4"}};
    for (const auto &pair : pairs) {
        // A fresh dialog per box, so the box not under test keeps its opening value.
        frmOptions d(m_state);
        d.show();
        box(d, pair.box)->setText(start);
        QTest::mouseClick(button(d, pair.up), Qt::LeftButton);
        QCOMPARE(box(d, pair.box)->text(), afterUp);
        // The start text is set again so that Down steps from the same value Up did.
        box(d, pair.box)->setText(start);
        QTest::mouseClick(button(d, pair.down), Qt::LeftButton);
        QCOMPARE(box(d, pair.box)->text(), afterDown);
    }
}

// The stored settings keep a valid number as typed, such as "3.5". The state gets it rounded half
// to even, so 3.5 gives 4 and 2.5 gives 2. A columns text such as "3x" is stored as its leading
// number "3". The page size is then rows times columns, for example 4 × 5 = 20.
void tst_frmOptions::okStoresAndAsksForANewLayout_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("storedRows");
    QTest::addColumn<QString>("storedColumns");
    QTest::addColumn<int>("hanNum");
    QTest::addColumn<int>("lieNum");
    QTest::newRow("3.5 rows: half to even 4") << "3.5" << "5" << "3.5" << "5" << 4 << 5;
    QTest::newRow("2.5 rows: half to even 2") << "2.5" << "5" << "2.5" << "5" << 2 << 5;
    QTest::newRow("columns 3x store 3") << "3" << "3x" << "3" << "3" << 3 << 3;
    QTest::newRow("6 by 6") << "6" << "6" << "6" << "6" << 6 << 6;
}

void tst_frmOptions::okStoresAndAsksForANewLayout()
{
    QFETCH(QString, rows);
    QFETCH(QString, columns);
    QFETCH(QString, storedRows);
    QFETCH(QString, storedColumns);
    QFETCH(int, hanNum);
    QFETCH(int, lieNum);
    frmOptions d(m_state);
    d.show();
    box(d, "TextHan")->setText(rows);
    box(d, "TextLie")->setText(columns);
    QTest::mouseClick(button(d, "cmdOK"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(m_prompter->messages().isEmpty());
    // A fresh installation stores both settings at the first OK that changes the grid.
    QCOMPARE(setting("HanNum"), storedRows);
    QCOMPARE(setting("LieNum"), storedColumns);
    QCOMPARE(m_state.HanNum, hanNum);
    QCOMPARE(m_state.LieNum, lieNum);
    QCOMPARE(m_state.PageSize, hanNum * lieNum);
    QVERIFY(m_state.GridLayoutChanged);
}

// Pressing OK on the opening 3 by 5 grid writes neither key, keeps GridLayoutChanged false, and
// leaves the page size at 15.
void tst_frmOptions::unchangedGridStoresNothing()
{
    frmOptions d(m_state);
    d.show();
    QTest::mouseClick(button(d, "cmdOK"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(setting("HanNum"), QString());
    QCOMPARE(setting("LieNum"), QString());
    QVERIFY(!m_state.GridLayoutChanged);
    QCOMPARE(m_state.PageSize, 15);

    // Only the setting whose number changed is written again.
    platform::SaveSetting("With", "HanNum", "3");
    platform::SaveSetting("With", "LieNum", "5");
    frmOptions again(m_state);
    again.show();
    box(again, "TextLie")->setText("4");
    QTest::mouseClick(button(again, "cmdOK"), Qt::LeftButton);
    QCOMPARE(setting("HanNum"), QString("3"));
    QCOMPARE(setting("LieNum"), QString("4"));
    // The page size is recomputed from 3 rows by the new 4 columns: 3 × 4 = 12.
    QCOMPARE(m_state.PageSize, 12);
}

// "2a" passes the change rule, since its leading 2 is in range, but OK refuses it for rows. The
// refusal shows a message, keeps the dialog open with the text, and stores nothing. Contrast "3x"
// for columns, which OK accepts.
void tst_frmOptions::rowsNotANumberAreRefused()
{
    frmOptions d(m_state);
    d.show();
    box(d, "TextHan")->setText("2a");
    QTest::mouseClick(button(d, "cmdOK"), Qt::LeftButton);
    QCOMPARE(m_prompter->messages(), QStringList{"请输入数字"});
    QVERIFY(d.isVisible());
    QCOMPARE(box(d, "TextHan")->text(), QString("2a"));
    QCOMPARE(setting("HanNum"), QString());
    QCOMPARE(m_state.HanNum, 3);
    QVERIFY(!m_state.GridLayoutChanged);
}

void tst_frmOptions::cancelAndEscStoreNothing()
{
    // Each pass builds its own dialog from the same untouched state. Both Cancel and Esc reject
    // without storing, and the state keeps its 3 rows.
    for (bool esc : {false, true}) {
        frmOptions d(m_state);
        d.show();
        box(d, "TextHan")->setText("5");
        if (esc)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            QTest::mouseClick(button(d, "cmdCancel"), Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.isVisible());
        QCOMPARE(setting("HanNum"), QString());
        QCOMPARE(m_state.HanNum, 3);
        QVERIFY(!m_state.GridLayoutChanged);
    }
}

QTEST_MAIN(tst_frmOptions)
#include "tst_frmoptions.moc"
