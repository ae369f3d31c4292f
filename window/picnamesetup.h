#pragma once
// The picture-name list dialog "图片名称快捷设置" (menu 图片名称列表), shown modally. It edits the
// list stored in the header record (PicNameListText, lines "name<TAB>class" joined by CR LF) as one
// text, and also takes the heading layout (blocks separated by empty lines, the first line of a
// block being the class of the lines under it), which HeadingBlocksToTabList converts.
//
// Opening shows the header's text when PicNameList has two lines or more. 确定 leaves out the
// characters outside code page 936 (the data file cannot store them) and converts the box;
// a text that is not blank-only is split at CR LF, every line blank-trimmed, and becomes
// PicNameList (with its initials), the header's PicNameListText and raises PicNameListChanged; a
// blank text only clears the header's text. DataChanged is not touched. A failure shows
// "请输入文字后重试，有错误" and the dialog stays.
//
// The header is element 0 of the full list: while a search result is shown that is PicsAll's,
// and the shown list's element 0 receives the text too, so the list outlives the end of the search.
//
// Object names equal the control names (Label1, TextPicName, OKButton, CancelButton, Command1).
#include <QDialog>

#include "records/workspacestate.h"
#include "workspace/windowstate.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class PicNameSetup : public QDialog
{
    Q_OBJECT
public:
    PicNameSetup(WorkspaceState &ws, WindowState &win, QWidget *parent = nullptr);

    // The heading layout turned into the TAB layout (a pure function of the text):
    // - a blank-only text gives "";
    // - when any line (split at CR LF, blank-trimmed) holds a TAB, the text itself, unchanged;
    // - otherwise each non-empty line under a class becomes "line<TAB>class<CR LF>"; a class is the
    //   first non-empty line after an empty line (or of the text) and holds until the line before
    //   the next empty line, so a heading followed directly by an empty line is dropped and a
    //   single line gives "".
    static QString HeadingBlocksToTabList(const QString &text);

    // The box's text with CR LF line ends, and setting it from such a text.
    QString boxText() const;
    void setBoxText(const QString &text);

    QLabel *Label1 = nullptr;
    QPlainTextEdit *TextPicName = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *Command1 = nullptr; // hidden, no action

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    PicRecord *header();

    WorkspaceState &m_ws;
    WindowState &m_win;
};
