#pragma once
// Message boxes, questions and the folder picker as seen from logic code. The application installs
// a widget-backed prompter; tests install a ScriptedPrompter; without either, a console prompter
// writes to standard error and answers Cancel / No / "" (never blocking).
#include <QString>

namespace platform {

class Prompter
{
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    virtual ~Prompter() = default;
    // A message with an OK button only. An empty title means the application's title.
    virtual void inform(const QString &text, const QString &title = {}, Icon icon = Icon::None) = 0;
    // OK/Cancel question: true for OK. Esc or closing the box answers Cancel, so Cancel must be
    // the answer that changes nothing.
    virtual bool askOkCancel(const QString &text, const QString &title = {}, Icon icon = Icon::Question) = 0;
    // Yes/No question: true for Yes. Only its two buttons answer it (no Esc, no closing the box).
    virtual bool askYesNo(const QString &text, const QString &title = {}, Icon icon = Icon::Question) = 0;
    // The folder-browse dialog (file-system folders only): the chosen folder without a trailing
    // separator (except the root), "" when cancelled.
    virtual QString browseFolder(const QString &title) = 0;
};

// The application's title, used when a message has none.
QString applicationTitle();

Prompter &prompter();
// Installs p (not owned); nullptr goes back to the console prompter.
void setPrompter(Prompter *p);
// The prompter installed with setPrompter, nullptr when the console prompter is in use.
Prompter *installedPrompter();

} // namespace platform
