// The picture-name list dialog: the heading-block conversion, and what OK stores, with real widgets.
#include "window/picnamesetup.h"

#include "platform/scriptedprompter.h"
#include "typing.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {
// T separates a name from its class. N is CR LF, the only line break the conversion splits on.
const QString T = QStringLiteral("\t");
const QString N = QStringLiteral("\r\n");
} // namespace

class tst_PicNameSetup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void headingBlocks_data();
    void headingBlocks();
    void okStoresTheConvertedList();
    void typedHeadingBlocksThroughTheBox();
    void tabLayoutIsStoredLineForLineTrimmed();
    void blankOrSingleLineClearsOnlyTheHeaderText_data();
    void blankOrSingleLineClearsOnlyTheHeaderText();
    void reopeningShowsTheStoredText();
    void listSurvivesTheEndOfASearch();
    void cancelStoresNothing();

private:
    // OKButton is the dialog's accept button.
    void confirm(PicNameSetup &d) { QTest::mouseClick(d.findChild<QPushButton *>("OKButton"), Qt::LeftButton); }

    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
    WorkspaceState m_ws;
    WindowState m_win;
};

// The tests index Pics at 0 right after this reset, so a default WorkspaceState holds at least one
// picture record.
void tst_PicNameSetup::init()
{
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    m_ws = WorkspaceState();
    m_win = WindowState();
}

void tst_PicNameSetup::cleanup() { m_prompter.reset(); }

// The first line of each block, split off by empty lines, is the class, and each following line
// becomes "name TAB class CR LF". Without empty lines the first line is the class of all the rest.
// Text holding any TAB comes back untouched. A single line, blanks, or empty text gives "". A
// heading followed at once by an empty line yields nothing. Several empty lines count as one, and
// lines are trimmed of blanks.
void tst_PicNameSetup::headingBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("two blocks") << "热菜" + N + "红烧肉" + N + "糖醋排骨" + N + N + "凉菜" + N + "拍黄瓜"
                                << "红烧肉" + T + "热菜" + N + "糖醋排骨" + T + "热菜" + N + "拍黄瓜" + T + "凉菜" + N;
    QTest::newRow("no empty line: first line is the class of all")
        << "热菜" + N + "红烧肉" + N + "糖醋排骨" + N + "凉菜" + N + "拍黄瓜"
        << "红烧肉" + T + "热菜" + N + "糖醋排骨" + T + "热菜" + N + "凉菜" + T + "热菜" + N + "拍黄瓜" + T + "热菜" + N;
    QTest::newRow("a TAB anywhere: text unchanged, untrimmed")
        << "  热菜 " + N + "红烧肉" + T + "热菜 " + N << "  热菜 " + N + "红烧肉" + T + "热菜 " + N;
    QTest::newRow("single line") << "红烧肉" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("heading followed by an empty line is dropped")
        << "汤" + N + N + "凉菜" + N + "拍黄瓜" << "拍黄瓜" + T + "凉菜" + N;
    QTest::newRow("lines blank-trimmed") << " 热菜 " + N + "  红烧肉  " << "红烧肉" + T + "热菜" + N;
    QTest::newRow("several empty lines between blocks")
        << "热菜" + N + "红烧肉" + N + N + N + "凉菜" + N + "拍黄瓜" + N
        << "红烧肉" + T + "热菜" + N + "拍黄瓜" + T + "凉菜" + N;
    // With LF alone there is no CR LF, so the text is one line and converts to "".
    QTest::newRow("LF only is one line") << "热菜\n红烧肉" << "";
}

void tst_PicNameSetup::headingBlocks()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(PicNameSetup::HeadingBlocksToTabList(text), result);
}

// OK stores the converted text in the first picture record and splits it on CR LF into
// PicNameList. The final CR LF adds an empty fourth entry, and initials are built for all four.
// PicNameListChanged is set while DataChanged stays false, and no message is shown.
void tst_PicNameSetup::okStoresTheConvertedList()
{
    m_ws.DataChanged = false;
    PicNameSetup d(m_ws, m_win);
    d.show();
    QCOMPARE(d.windowTitle(), QString("图片名称快捷设置"));
    QVERIFY(d.findChild<QPlainTextEdit *>("TextPicName")->toPlainText().isEmpty());
    QVERIFY(!d.findChild<QPushButton *>("Command1")->isVisible());
    d.setBoxText("热菜" + N + "红烧肉" + N + "糖醋排骨" + N + N + "凉菜" + N + "拍黄瓜");
    confirm(d);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const QStringList lines{"红烧肉" + T + "热菜", "糖醋排骨" + T + "热菜", "拍黄瓜" + T + "凉菜", ""};
    QCOMPARE(m_ws.PicNameList, lines);
    QCOMPARE(m_ws.PicNameInitials.size(), 4);
    QVERIFY(m_ws.PicNameInitials.at(0).startsWith("hsr"));
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, lines.join(N));
    QVERIFY(m_win.PicNameListChanged);
    QVERIFY(!m_ws.DataChanged);
    QVERIFY(m_prompter->messages().isEmpty());
}

// Return inserts a line break while typing. After OK the box holds the converted list, and boxText
// hands it back with CR LF breaks.
void tst_PicNameSetup::typedHeadingBlocksThroughTheBox()
{
    PicNameSetup d(m_ws, m_win);
    d.show();
    QPlainTextEdit *box = d.findChild<QPlainTextEdit *>("TextPicName");
    box->setFocus();
    for (const char *line : {"热菜", "红烧肉", "", "凉菜", "拍黄瓜"}) {
        typeText(box, QString::fromUtf8(line));
        QTest::keyClick(box, Qt::Key_Return);
    }
    confirm(d);
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, "红烧肉" + T + "热菜" + N + "拍黄瓜" + T + "凉菜" + N);
    QCOMPARE(d.boxText(), "红烧肉" + T + "热菜" + N + "拍黄瓜" + T + "凉菜" + N);
}

// Text with TABs is stored without conversion, each line trimmed of blanks. TABs at a line's ends
// stay, as in the third line. With no final CR LF, the list has no empty last entry.
void tst_PicNameSetup::tabLayoutIsStoredLineForLineTrimmed()
{
    PicNameSetup d(m_ws, m_win);
    d.setBoxText("  红烧肉" + T + "热菜  " + N + " 只有名字 " + N + T + "凉菜" + T);
    confirm(d);
    const QStringList lines{"红烧肉" + T + "热菜", "只有名字", T + "凉菜" + T};
    QCOMPARE(m_ws.PicNameList, lines);
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, lines.join(N));
}

void tst_PicNameSetup::blankOrSingleLineClearsOnlyTheHeaderText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("single line without TAB") << "红烧肉";
    QTest::newRow("blanks only") << "    ";
    QTest::newRow("empty") << "";
}

// Text that gives an empty conversion clears only the stored text. The old list and its two
// initials stay, and PicNameListChanged is not set.
void tst_PicNameSetup::blankOrSingleLineClearsOnlyTheHeaderText()
{
    QFETCH(QString, text);
    const QStringList old{"旧" + T + "类", "行" + T + "类"};
    m_ws.PicNameList = old;
    m_ws.PicNameInitials = QStringList{"j" + T + "l", "h" + T + "l"};
    m_ws.Pics[0].PicNameListText = old.join(N);
    PicNameSetup d(m_ws, m_win);
    d.setBoxText(text);
    confirm(d);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, QString());
    QCOMPARE(m_ws.PicNameList, old);
    QCOMPARE(m_ws.PicNameInitials.size(), 2);
    QVERIFY(!m_win.PicNameListChanged);
}

void tst_PicNameSetup::reopeningShowsTheStoredText()
{
    m_ws.PicNameList = QStringList{"红烧肉" + T + "热菜", ""};
    m_ws.Pics[0].PicNameListText = "红烧肉" + T + "热菜" + N;
    {
        PicNameSetup d(m_ws, m_win);
        // The box shows LF where the stored text has CR LF, and boxText turns it back into CR LF.
        QCOMPARE(d.findChild<QPlainTextEdit *>("TextPicName")->toPlainText(), "红烧肉" + T + "热菜\n");
        QCOMPARE(d.boxText(), m_ws.Pics.at(0).PicNameListText);
    }
    // A stored list of one line without a final CR LF reopens as an empty box.
    m_ws.PicNameList = QStringList{"红烧肉" + T + "热菜"};
    // One line without CR LF converts to "", which is why it reopens as an empty box.
    m_ws.Pics[0].PicNameListText = "红烧肉" + T + "热菜";
    PicNameSetup d(m_ws, m_win);
    QCOMPARE(d.boxText(), QString());
}

// During the search Pics holds only the hit, while PicsAll keeps the full list, whose first record
// is renamed x.jpg. After OK and restoreFromSearch, the first record must carry the new text. So
// OK writes it where the restore reads it, not only into the searched list.
void tst_PicNameSetup::listSurvivesTheEndOfASearch()
{
    PicRecord hit;
    hit.FileName = "a.jpg";
    m_ws.PicsAll = m_ws.Pics;
    m_ws.PicsAll[0].FileName = "x.jpg";
    m_ws.PicsAll << hit;
    m_ws.Pics = PicList{hit};
    m_ws.Searching = true;
    PicNameSetup d(m_ws, m_win);
    d.setBoxText("甲" + T + "乙" + N + "丙" + T + "丁");
    confirm(d);
    m_ws.restoreFromSearch();
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, "甲" + T + "乙" + N + "丙" + T + "丁");
}

// Cancel rejects and leaves the list, the stored text, and the change flag as init left them.
void tst_PicNameSetup::cancelStoresNothing()
{
    PicNameSetup d(m_ws, m_win);
    d.show();
    d.setBoxText("甲" + T + "乙" + N + "丙" + T + "丁");
    QTest::mouseClick(d.findChild<QPushButton *>("CancelButton"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(m_ws.PicNameList.isEmpty());
    QCOMPARE(m_ws.Pics.at(0).PicNameListText, QString());
    QVERIFY(!m_win.PicNameListChanged);
}

QTEST_MAIN(tst_PicNameSetup)
#include "tst_picnamesetup.moc"
