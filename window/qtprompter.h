#pragma once
// The application's prompter (platform::prompter(), set in app/main.cpp): modal message boxes under the
// application's title and the folder-browse dialog (folders only).
//
// A Yes/No question is answered by its buttons only: Esc and a close request leave it open, as
// the Yes/No box of the studio's Windows machines does (No may be the answer that loses work,
// as in the close question). An OK/Cancel question takes Esc and a close request as Cancel.
#include "platform/prompter.h"

class QWidget;

class QtPrompter final : public platform::Prompter
{
public:
    explicit QtPrompter(QWidget *parent = nullptr) : m_parent(parent) {}

    void inform(const QString &text, const QString &title, Icon icon) override;
    bool askOkCancel(const QString &text, const QString &title, Icon icon) override;
    bool askYesNo(const QString &text, const QString &title, Icon icon) override;
    QString browseFolder(const QString &title) override;

private:
    QWidget *m_parent;
};
