#pragma once
// A Prompter for tests: records every message and question and answers from scripted queues
// (questions default to OK / Yes, the folder picker to "" when its queue is empty).
// Installs itself on construction and restores the previous prompter on destruction.
#include "platform/prompter.h"

#include <QList>
#include <QStringList>

namespace platform {

class ScriptedPrompter final : public Prompter
{
public:
    enum class Kind { Inform, OkCancel, YesNo, Folder };
    struct Shown
    {
        Kind kind;
        QString text;
        QString title;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter &) = delete;
    ScriptedPrompter &operator=(const ScriptedPrompter &) = delete;

    void inform(const QString &text, const QString &title, Icon icon) override;
    bool askOkCancel(const QString &text, const QString &title, Icon icon) override;
    bool askYesNo(const QString &text, const QString &title, Icon icon) override;
    QString browseFolder(const QString &title) override;

    QList<bool> answers;   // next answers to questions, front first
    QStringList folders;   // next folders the picker returns, front first
    QList<Shown> shown;    // everything shown, in order

    // The texts of the messages (Inform) shown so far.
    QStringList messages() const;

private:
    bool nextAnswer();
    Prompter *m_previous;
};

} // namespace platform
