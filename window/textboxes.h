#pragma once
// The text boxes every window of the program uses, the main window's and the dialogs' alike.
//
// - A single-line box never holds CR or LF: a line break typed, pasted or dropped into it is left
//   out, as is one in a text set from code, so no value stored from a box spans lines (a settings
//   text keeps one value per line).
// - A single-line box whose text is set from code shows the start of that text (a long file name
//   shows its beginning, not its end); what the operator types keeps the caret where it is.
// - A multi-line box takes a paste or a drop only from data that holds at least one format: Qt
//   6.4's plain-text box crashes on clipboard data without any (an emptied X clipboard).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace TextBoxes {

// The text with every CR and LF left out.
QString withoutLineBreaks(const QString &text);

} // namespace TextBoxes

// Leaves CR and LF out of whatever enters a box, moving the caret back by those before it.
class NoLineBreaksValidator final : public QValidator
{
public:
    explicit NoLineBreaksValidator(QObject *parent = nullptr) : QValidator(parent) {}
    State validate(QString &input, int &pos) const override;
};

// The program's one-line box: a QLineEdit that is a single-line box as described above from its
// construction. The validator it installs belongs to the box; the box must be given no other.
class LineTextBox : public QLineEdit
{
public:
    explicit LineTextBox(QWidget *parent = nullptr);
};

// The program's multi-line box: a QPlainTextEdit whose paste and drop pass over data without a format.
class PlainTextBox : public QPlainTextEdit
{
public:
    explicit PlainTextBox(QWidget *parent = nullptr) : QPlainTextEdit(parent) {}

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};
