#pragma once
// The grid size dialog "选项" (menu 显示图片数), shown modally. The boxes TextHan (rows) and TextLie
// (columns) open with HanNum and LieNum; on every change of its text a box whose leading number is
// below 1 becomes "1" and above 6 becomes "6" (so "" and "abc" become "1", "2a" and "3.5" stand).
// The up buttons write the number plus one; the down buttons act only on a whole number above 1.
//
// 确定: a rows text that is not a number as a whole gives "请输入数字" and the dialog stays. When
// either number differs from HanNum / LieNum, each setting whose stored number differs is stored
// (the text as typed, or its number alone when the box holds more, as "3x"), HanNum and LieNum
// take the numbers rounded half to even, PageSize their product, and GridLayoutChanged is raised
// for the main window's activation to lay the grid out anew. Otherwise nothing is stored.
//
// Object names equal the control names (FrameOP, TextHan, Command1..Command4, TextLie, cmdOK,
// cmdCancel).
#include <QDialog>

#include "workspace/windowstate.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

class frmOptions : public QDialog
{
    Q_OBJECT
public:
    explicit frmOptions(WindowState &state, QWidget *parent = nullptr);

    QGroupBox *FrameOP = nullptr;
    QLineEdit *TextHan = nullptr;
    QPushButton *Command1 = nullptr; // rows up
    QPushButton *Command2 = nullptr; // rows down
    QLineEdit *TextLie = nullptr;
    QPushButton *Command3 = nullptr; // columns up
    QPushButton *Command4 = nullptr; // columns down
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    static void applyChangeRule(QLineEdit *box);
    static void stepUp(QLineEdit *box);
    static void stepDown(QLineEdit *box);

    WindowState &m_state;
};
