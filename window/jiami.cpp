/*
 * Builds the password dialog and passes both entries to DataPassword::JiaMiOk with the borrowed
 * WorkspaceContext; every check and every change to the workspace happens there. The dialog closes
 * only when that call returns true. Before closing, both boxes are cleared, so the entries are not
 * left in the widgets.
 */
#include "window/jiami.h"

#include "window/textboxes.h"
#include "workspace/datapassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

JiaMi::JiaMi(WorkspaceContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("加密文件"));
    setModal(true);

    auto *grid = new QGridLayout(this);
    const QString labels[2] = {QStringLiteral("请输入密码:"), QStringLiteral("请再次输入密码:")};
    for (int i = 0; i < 2; ++i) {
        Label1[i] = new QLabel(labels[i], this);
        Text1[i] = new LineTextBox(this);
        // The object names Text1_0 and Text1_1 follow the array index.
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[i]->setEchoMode(QLineEdit::Password);
        Text1[i]->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        Label1[i]->setBuddy(Text1[i]);
        grid->addWidget(Label1[i], i, 0);
        grid->addWidget(Text1[i], i, 1);
    }
    OKButton = new QPushButton(QStringLiteral("确定&E"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton = new QPushButton(QStringLiteral("取消&C"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(OKButton, &QPushButton::clicked, this, &JiaMi::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &JiaMi::CancelButton_Click);
    // Focus is set in the constructor, so the caret is in the first box when the dialog first
    // shows.
    Text1[0]->setFocus();
}

void JiaMi::OKButton_Click()
{
    if (!DataPassword::JiaMiOk(m_ctx, Text1[0]->text(), Text1[1]->text()))
        return;
    // The boxes are cleared only on success. On a refusal both entries stay as typed.
    for (QLineEdit *t : Text1)
        t->clear();
    accept();
}

void JiaMi::CancelButton_Click() { reject(); }
