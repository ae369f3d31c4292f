#pragma once
// The thumbnail cell: one record of the grid with its thumbnail, its old name, new name and class,
// the valid box "是否有效" and the select box "选择". It turns the operator's actions into five
// signals (ActureClick and SelAClick for the two boxes, EnterG for Enter in a name box while its
// type-ahead list is closed, MyTextXChange1/2 for typing) that Form1 answers with the functions of the
// same names in CellEvents (workspace/cellevents.h). It reads Pics directly, writes the status line
// and DataChanged, and acts on input only while WindowState::GridReady is set (false while the
// page is refilled) and the cell is editable (not while a long run holds the guard).
//
// Changes made from code raise the same handlers as the operator's (a check box's value, a text
// box's text), as the gate expects; the page fill runs with the gate closed.
//
// The new-name and class boxes drop, as they are typed or pasted, the characters RemoveBadNameChars
// removes and those outside code page 936, which the data file cannot store (as the studio's Windows
// text boxes cannot hold them). Every box shows the start of its text, also when it takes the focus.
#include "imaging/surface.h"

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class VbCheckBox;
struct WorkspaceContext;

// A widget that shows a Surface's content at its top-left corner.
class SurfaceView : public QWidget
{
    Q_OBJECT
public:
    explicit SurfaceView(Surface &surface, QWidget *parent = nullptr);

signals:
    void mousePressed(Qt::MouseButton button);
    void mouseMoved();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // The second press of a double click is a double click only, not a second press.
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    Surface &m_surface;
};

class ShowP : public QFrame
{
    Q_OBJECT
public:
    ShowP(WorkspaceContext &ctx, int index, QWidget *parent = nullptr);
    ~ShowP() override;

    // Empties the three boxes, clears the picture and unticks both boxes.
    void ClsPic();
    // Shows record longnum of Pics: flags, texts and the thumbnail fitted and centred. A field or
    // thumbnail that cannot be read leaves that part as ClsPic left it. `rendered`, when given, is
    // renderThumb of the record's thumbnail for pictureBoxSize(), made beforehand (the page fill
    // makes those of a whole page in parallel).
    void ShowPic(qint32 &longnum, const QImage *rendered = nullptr);
    // The picture box's content for thumbnail bytes: the stored picture fitted and centred in a
    // white box of boxSize pixels; a white box when the bytes hold no picture. Thread-safe.
    static QImage renderThumb(const QByteArray &thumb, const QSize &boxSize);
    // Lays the controls out for the current size unless done already (a hidden cell gets its
    // resize only when shown); returns the picture box's size in pixels.
    QSize pictureBoxSize();
    // "\/:*?<>|" and the double quotation mark removed.
    static QString RemoveBadNameChars(const QString &text);

    // Read-only while a long run holds the guard: typing, the boxes and the picture click do nothing.
    void setEditable(bool editable);

    const int Index; // position in the window's cell array

    // Public variables the main window reads when a signal arrives.
    QString MyActure;
    QString SelActure;
    QString EnterGStr;
    QString LeiMstrIndex;
    QString TextXStr1;
    QString TextXStr2;
    qint32 DQindexShow = 0;

    // Controls.
    QFrame *Frame1 = nullptr;
    SurfaceView *Picture1 = nullptr; // shows picture1Surface
    QListWidget *List1 = nullptr;
    QLineEdit *TextX[3] = {};
    QLabel *LabelX[3] = {};
    VbCheckBox *CheckC = nullptr;
    VbCheckBox *CheckSel = nullptr;
    Surface picture1Surface; // what Picture1 shows

signals:
    void ActureClick();
    void SelAClick();
    void EnterG();
    void MyTextXChange1();
    void MyTextXChange2();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool gateOpen() const;
    void CheckC_Click();
    void CheckSel_Click();
    void Picture1_MouseDown(Qt::MouseButton button);
    void Picture1_DblClick();
    void TextX_Change(int i);
    bool TextX_KeyDown(int i, int key, int mask);
    void List1_Apply();
    void layoutControls();
    void setSelColour(bool selected);

    WorkspaceContext &m_ctx;
    bool m_editable = true;
    bool m_selRed = false; // "选择" shown in red
    QSize m_laidOutFor; // the cell size the controls were last laid out for
};
