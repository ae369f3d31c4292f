/*
 * Implements platform::Prompter with Qt dialogs. Every message goes through ask, which maps the
 * prompter's icon, falls back to the application title when the title is empty, and runs a modal
 * box under the stored parent widget. Only askYesNo uses ButtonsOnlyBox. Each answer is compared
 * with its yes button, so any other result counts as no.
 */
#include "window/qtprompter.h"

#include <QDir>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(platform::Prompter::Icon icon)
{
    switch (icon) {
    case platform::Prompter::Icon::Information: return QMessageBox::Information;
    case platform::Prompter::Icon::Warning: return QMessageBox::Warning;
    case platform::Prompter::Icon::Critical: return QMessageBox::Critical;
    case platform::Prompter::Icon::Question: return QMessageBox::Question;
    // None, and any value not listed, gives no icon through the return below.
    case platform::Prompter::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A message box that only its buttons answer: Esc and a close request (the close button, Alt+F4)
// do nothing, as in the Yes/No box of the studio's Windows machines.
class ButtonsOnlyBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Accepting Esc here stops QMessageBox from treating it as pressing the escape button.
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // Ignoring the close event keeps the box open, so exec returns only through a button.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

int ask(QWidget *parent, const QString &text, const QString &title, platform::Prompter::Icon icon,
        QMessageBox::StandardButtons buttons, bool buttonsOnly = false)
{
    const QString shownTitle = title.isEmpty() ? platform::applicationTitle() : title;
    if (buttonsOnly) {
        ButtonsOnlyBox box(boxIcon(icon), shownTitle, text, buttons, parent);
        // exec returns the pressed standard button's value, which the callers compare with Ok or
        // Yes.
        return box.exec();
    }
    QMessageBox box(boxIcon(icon), shownTitle, text, buttons, parent);
    return box.exec();
}

} // namespace

void QtPrompter::inform(const QString &text, const QString &title, Icon icon)
{
    ask(m_parent, text, title, icon, QMessageBox::Ok);
}

bool QtPrompter::askOkCancel(const QString &text, const QString &title, Icon icon)
{
    return ask(m_parent, text, title, icon, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool QtPrompter::askYesNo(const QString &text, const QString &title, Icon icon)
{
    return ask(m_parent, text, title, icon, QMessageBox::Yes | QMessageBox::No, true) == QMessageBox::Yes;
}

QString QtPrompter::browseFolder(const QString &title)
{
    // Unlike the message boxes, this dialog gets no parent widget. When the user cancels, the
    // result is empty and is returned as an empty string.
    const QString dir = QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return {};
    return QDir::cleanPath(dir); // no trailing "/" except for the root
}
