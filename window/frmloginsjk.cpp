/*
 * Builds the database login dialog and runs its login step. The two boxes feed
 * SJK_Module::SJKObj's 登录数据库, and the outcome is read from that object's 是否登录成功v flag rather than
 * from the call's return value. A false return from 登录数据库 ends the handler with no message and
 * leaves the dialog open. The dialog is not deleted on close, so a caller can keep it and show it
 * again.
 */
#include "window/frmloginsjk.h"

#include "library/sjkmodule.h"
#include "platform/prompter.h"
#include "window/textboxes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmLoginSJK::frmLoginSJK(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("登录数据库"));
    // Turned off so that closing only hides the dialog, and the object stays with whoever created
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    lblLabels[0] = new QLabel(QStringLiteral("用户名称(&U):"), this);
    txtUserName = new LineTextBox(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    lblLabels[0]->setBuddy(txtUserName);
    lblLabels[1] = new QLabel(QStringLiteral("密码(&P):"), this);
    txtPassword = new LineTextBox(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // The style sheet property sets the mask character that Password echo mode draws.
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    lblLabels[1]->setBuddy(txtPassword);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // OK is both default and auto-default, so Enter in either box logs in. Cancel is not
    // auto-default, so focusing it does not take Enter away from OK.
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(lblLabels[0], 0, 0);
    grid->addWidget(txtUserName, 0, 1);
    grid->addWidget(lblLabels[1], 1, 0);
    grid->addWidget(txtPassword, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(cmdOK, &QPushButton::clicked, this, &frmLoginSJK::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLoginSJK::cmdCancel_Click);
}

void frmLoginSJK::cmdOK_Click()
{
    // When SJKObj is null, the login call is skipped and control falls through to the failure
    // message, because the success check also needs the object.
    SJK *sjk = SJK_Module::SJKObj.get();
    if (sjk && !sjk->登录数据库(txtUserName->text(), txtPassword->text()))
        return; // the program has ended
    if (sjk && sjk->是否登录成功v) {
        emit loginSucceeded();
        platform::prompter().inform(QStringLiteral("登录成功"));
        accept();
        return;
    }
    platform::prompter().inform(QStringLiteral("无效的密码，请重试!"), QStringLiteral("登录"));
    // Focus returns to the password box so the user can type a new attempt at once.
    txtPassword->setFocus();
    txtPassword->selectAll();
}

void frmLoginSJK::cmdCancel_Click() { reject(); }
