/*
 * A test prompter that records each call in shown, in order, and answers from the answers and
 * folders queues. Construction installs it and remembers the prompter installed before, and
 * destruction reinstalls that one.
 */
#include "platform/scriptedprompter.h"

namespace platform {
ScriptedPrompter::ScriptedPrompter() : m_previous(installedPrompter())
{
    setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    setPrompter(m_previous);
}

void ScriptedPrompter::inform(const QString &text, const QString &title, Icon)
{
    shown.append({Kind::Inform, text, title});
}

bool ScriptedPrompter::askOkCancel(const QString &text, const QString &title, Icon)
{
    shown.append({Kind::OkCancel, text, title});
    return nextAnswer();
}

bool ScriptedPrompter::askYesNo(const QString &text, const QString &title, Icon)
{
    shown.append({Kind::YesNo, text, title});
    return nextAnswer();
}

QString ScriptedPrompter::browseFolder(const QString &title)
{
    shown.append({Kind::Folder, QString(), title});
    return folders.isEmpty() ? QString() : folders.takeFirst();
}

QStringList ScriptedPrompter::messages() const
{
    QStringList out;
    for (const Shown &s : shown)
        if (s.kind == Kind::Inform)
            out.append(s.text);
    return out;
}

bool ScriptedPrompter::nextAnswer()
{
    // An empty queue answers true, so a test scripts only the answers that differ from OK / Yes.
    return answers.isEmpty() ? true : answers.takeFirst();
}

} // namespace platform
