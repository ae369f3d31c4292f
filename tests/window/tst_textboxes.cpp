// Every text box of every window of the program, with real widgets: a paste never crashes, whatever
// the clipboard holds (Qt 6.4's plain-text box crashed on clipboard data without any format, as an
// emptied X clipboard gives); a one-line box never keeps a line break; a text set from code shows
// its start.
#include "windowfixture.h"

#include "window/dialogaddsel.h"
#include "window/dialogsjsz.h"
#include "window/frmloginsjk.h"
#include "window/textboxes.h"
#include "window/dialog.h"
#include "window/frmabout.h"
#include "window/frmlogin.h"
#include "window/frmoptions.h"
#include "window/jiami.h"
#include "window/picnamesetup.h"

#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The main window and every dialog of the program, shown.
class AllWindows
{
public:
    AllWindows()
    {
        PicList pics = records(20);
        pics[0].NewName = QStringLiteral("宫保鸡丁");
        Form1 &f = fx.startWith(pics);
        windows.push_back(&f);
        own(new Dialog);
        own(new frmOptions(f.win()));
        own(new frmLogin(f.context()));
        own(new JiaMi(f.context()));
        own(new PicNameSetup(f.ws(), f.win()));
        own(new DialogSJSZ(nullptr, Qt::ControlModifier));
        own(new DialogADDSel);
        own(new frmLoginSJK);
        own(new frmAbout);
        for (QWidget *w : windows)
            w->show();
    }
    ~AllWindows()
    {
        for (QPointer<QWidget> &w : m_owned)
            delete w.data();
    }
    AllWindows(const AllWindows &) = delete;
    AllWindows &operator=(const AllWindows &) = delete;

    QList<QLineEdit *> lineBoxes() const
    {
        QList<QLineEdit *> boxes;
        for (QWidget *w : windows)
            boxes += w->findChildren<QLineEdit *>();
        return boxes;
    }
    QList<QPlainTextEdit *> textBoxes() const
    {
        QList<QPlainTextEdit *> boxes;
        for (QWidget *w : windows)
            boxes += w->findChildren<QPlainTextEdit *>();
        return boxes;
    }
    static QString name(const QWidget *box)
    {
        return box->window()->metaObject()->className() + QStringLiteral("/")
               + (box->objectName().isEmpty() ? QString::fromLatin1(box->metaObject()->className()) : box->objectName());
    }

    WindowFixture fx;
    std::vector<QWidget *> windows;

private:
    void own(QWidget *w)
    {
        m_owned.append(w);
        windows.push_back(w);
    }
    QList<QPointer<QWidget>> m_owned;
};

enum class Clipboard { Cleared, NoFormat, ImageOnly, Text };

void fill(Clipboard kind)
{
    QClipboard *cb = QGuiApplication::clipboard();
    switch (kind) {
    case Clipboard::Cleared:
        cb->clear();
        break;
    case Clipboard::NoFormat:
        cb->setMimeData(new QMimeData);
        break;
    case Clipboard::ImageOnly: {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        cb->setImage(img);
        break;
    }
    case Clipboard::Text:
        cb->setText(QStringLiteral("汤"));
        break;
    }
}

} // namespace

class tst_TextBoxes : public QObject
{
    Q_OBJECT
private slots:
    void pasteNeverCrashes_data();
    void pasteNeverCrashes();
    void lineBreaksStayOutOfOneLineBoxes();
    void textSetFromCodeShowsItsStart();
};

void tst_TextBoxes::pasteNeverCrashes_data()
{
    QTest::addColumn<int>("clipboard");
    QTest::newRow("cleared clipboard") << int(Clipboard::Cleared);
    QTest::newRow("clipboard data without any format") << int(Clipboard::NoFormat);
    QTest::newRow("a picture only") << int(Clipboard::ImageOnly);
    QTest::newRow("text") << int(Clipboard::Text);
}

void tst_TextBoxes::pasteNeverCrashes()
{
    QFETCH(int, clipboard);
    AllWindows all;
    const QList<QLineEdit *> lines = all.lineBoxes();
    const QList<QPlainTextEdit *> texts = all.textBoxes();
    QVERIFY(lines.size() >= 1 + 3 * Form1::CellCount + 3 + 2 + 1 + 2 + 13 + 1 + 2);
    QCOMPARE(texts.size(), 1);
    QList<QWidget *> boxes;
    for (QLineEdit *b : lines)
        boxes << b;
    for (QPlainTextEdit *b : texts)
        boxes << b;
    for (QWidget *box : std::as_const(boxes)) {
        fill(Clipboard(clipboard));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    }
    // Text reaches the boxes that take typing; nothing else does.
    for (QPlainTextEdit *box : texts)
        QCOMPARE(box->toPlainText(), Clipboard(clipboard) == Clipboard::Text ? QStringLiteral("汤汤") : QString());
}

// A line break pasted into a one-line box is left out, in every such box of the program; the
// multi-line box of the picture-name list keeps its lines.
void tst_TextBoxes::lineBreaksStayOutOfOneLineBoxes()
{
    AllWindows all;
    int pasted = 0;
    for (QLineEdit *box : all.lineBoxes()) {
        if (box->isReadOnly())
            continue;
        box->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("a\r\nb\nc\rd"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QVERIFY2(!box->text().contains(QLatin1Char('\r')) && !box->text().contains(QLatin1Char('\n')),
                 qPrintable(AllWindows::name(box)));
        // Set from code, too.
        box->setText(QStringLiteral("x\r\ny"));
        QVERIFY2(!box->text().contains(QLatin1Char('\r')) && !box->text().contains(QLatin1Char('\n')),
                 qPrintable(AllWindows::name(box)));
        ++pasted;
    }
    QVERIFY(pasted > 2 * Form1::CellCount); // the new-name and class boxes of the cells and the dialogs' boxes
    QPlainTextEdit *list = all.textBoxes().first();
    list->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("红烧肉\t热菜\r\n拍黄瓜\t凉菜"));
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(list->toPlainText(), QStringLiteral("红烧肉\t热菜\n拍黄瓜\t凉菜"));
}

// Every one-line box shows the start of a text set from code (a long file name its beginning);
// what the operator types keeps the caret after it.
void tst_TextBoxes::textSetFromCodeShowsItsStart()
{
    AllWindows all;
    const QString longText = QStringLiteral("Studio_Menu_2026_Spring_Dish_0042_portrait_1200x1800_final_v2.jpg");
    for (QLineEdit *box : all.lineBoxes()) {
        box->setText(longText);
        QVERIFY2(box->cursorPosition() == 0, qPrintable(AllWindows::name(box)));
        if (box->isReadOnly())
            continue;
        box->end(false);
        QTest::keyClicks(box, "x");
        if (box->text() == longText + QStringLiteral("x")) // not a box that puts its own text back
            QVERIFY2(box->cursorPosition() == int(longText.size()) + 1, qPrintable(AllWindows::name(box)));
    }
}

QTEST_MAIN(tst_TextBoxes)
#include "tst_textboxes.moc"
