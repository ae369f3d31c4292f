#pragma once
// The connection-settings dialog "设置数据信息" (menu FTP/SQL), shown modally. Thirteen boxes, the
// array Text1[0..12] indexed by the connection-settings entry each edits, sit in three frames in
// screen order 0 1 2 3 | 4 5 10 6 7 | 8 9 11 12 (entries 3, 7, 8, 9 and 10 shown as "*"). They start
// empty every time: the dialog never shows the stored values.
//
// - 保存设置 (Command1): the settings text of the 13 boxes into data.zelq (SaveFTPSQLFile).
// - 保存公用版到剪贴板 (Command2): the settings text scrambled with the published key onto the
//   clipboard; visible only when Ctrl was held as the dialog opened.
//   Both refuse with "请输入设置后重试!" while any box is empty, and keep the dialog open.
// - Every button that stores refuses, with a message naming the box, a database value the driver
//   could not send as typed (ConnectionSettings::refusedSqlEntry), and keeps the dialog open.
// - 粘贴 (Command3): the clipboard text split at CR LF, pieces 0..12 into the boxes in screen order;
//   missing pieces leave their boxes, later pieces are ignored (a text with LF-only line ends is one
//   piece, so it all lands in the first box, without its line breaks).
// - No box holds CR or LF (LineTextBox): a line break pasted or typed into a box is
//   left out, so every value stays on its own line of the settings text.
// - 确定 (OKButton): every non-empty box stored as S<index> of section FTPSQLSZ, scrambled with the
//   machine key (empty boxes leave their values), then closes.
// - 取消 (CancelButton): closes; nothing is stored.
// What it stores takes effect at the next start; the running connection settings are untouched.
//
// Object names equal the control names; the array's boxes are "Text1_0" .. "Text1_12".
#include <QDialog>

#include <array>

class QGroupBox;
class QLineEdit;
class QPushButton;

class DialogSJSZ : public QDialog
{
    Q_OBJECT
public:
    // held: the keyboard modifiers at the moment of opening (Ctrl shows Command2).
    explicit DialogSJSZ(QWidget *parent = nullptr, Qt::KeyboardModifiers held = heldModifiers());

    static Qt::KeyboardModifiers heldModifiers();
    // The entries of the boxes in screen order, top to bottom.
    static constexpr std::array<int, 13> kScreenOrder{0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11, 12};

    std::array<QLineEdit *, 13> Text1{};
    std::array<QGroupBox *, 3> Frames{};
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *OKButton = nullptr;

public slots:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void OKButton_Click();
    void CancelButton_Click();

private:
    // The settings text of the boxes, or nothing (after the message) when a box is empty.
    bool settingsText(QString &text) const;
};
