#include "window/qtprompter.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(platform::Prompter::Icon icon)
{
    switch (icon) {
    case platform::Prompter::Icon::Information: return QMessageBox::Information;
    case platform::Prompter::Icon::Warning: return QMessageBox::Warning;
    case platform::Prompter::Icon::Critical: return QMessageBox::Critical;
    case platform::Prompter::Icon::Question: return QMessageBox::Question;
    case platform::Prompter::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

int ask(QWidget *parent, const QString &text, const QString &title, platform::Prompter::Icon icon,
        QMessageBox::StandardButtons buttons)
{
    QMessageBox box(boxIcon(icon), title.isEmpty() ? platform::applicationTitle() : title, text, buttons, parent);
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
    return ask(m_parent, text, title, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtPrompter::browseFolder(const QString &title)
{
    const QString dir = QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return {};
    return QDir::cleanPath(dir); // no trailing "/" except for the root
}
