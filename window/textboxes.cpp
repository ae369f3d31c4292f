#include "window/textboxes.h"

#include <QMimeData>

#include <memory>

namespace TextBoxes {

QString withoutLineBreaks(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    return out;
}

} // namespace TextBoxes

LineTextBox::LineTextBox(QWidget *parent) : QLineEdit(parent)
{
    setValidator(new NoLineBreaksValidator(this));
    // A change the operator made is announced as edited just before it is announced as a change;
    // any other change came from code and puts the caret at the start, so the start shows.
    auto edited = std::make_shared<bool>(false);
    connect(this, &QLineEdit::textEdited, this, [edited] { *edited = true; });
    connect(this, &QLineEdit::textChanged, this, [this, edited] {
        if (*edited)
            *edited = false;
        else
            setCursorPosition(0);
    });
}

QValidator::State NoLineBreaksValidator::validate(QString &input, int &pos) const
{
    if (!input.contains(QLatin1Char('\r')) && !input.contains(QLatin1Char('\n')))
        return Acceptable;
    int before = 0;
    for (int i = 0; i < pos && i < input.size(); ++i)
        if (input.at(i) == QLatin1Char('\r') || input.at(i) == QLatin1Char('\n'))
            ++before;
    input = TextBoxes::withoutLineBreaks(input);
    pos -= before;
    return Acceptable;
}

bool PlainTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source && !source->formats().isEmpty() && QPlainTextEdit::canInsertFromMimeData(source);
}

void PlainTextBox::insertFromMimeData(const QMimeData *source)
{
    if (source && !source->formats().isEmpty())
        QPlainTextEdit::insertFromMimeData(source);
}
