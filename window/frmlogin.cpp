/*
 * Builds the data-file password prompt and sends its result to DataPassword. The constructor
 * creates the label, the masked box and the two buttons and lays them out in a grid. 确定 hands the
 * typed text to LoginOk together with a callback that opens JiaMi over the prompt, then clears the
 * box and accepts. 取消, Esc and the close box all pass through reject, which calls LoginCancel. The
 * box is cleared on both ways out.
 */
#include "window/frmlogin.h"

#include "window/jiami.h"
#include "window/textboxes.h"
#include "workspace/datapassword.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmLogin::frmLogin(WorkspaceContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("请输入文件密码"));
    setModal(true);

    lblLabels = new QLabel(QStringLiteral("密码(&P):"), this);
    txtPassword = new LineTextBox(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    // Character code 42 is "*", used in place of the style's own mask character.
    txtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    // The buddy makes Alt+P in the label's text move the focus to the box.
    lblLabels->setBuddy(txtPassword);
    cmdOK = new QPushButton(QStringLiteral("确定&E"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消&C"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // With auto-default off, Enter still goes to 确定 while 取消 has the focus.
    cmdCancel->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(lblLabels, 0, 0);
    grid->addWidget(txtPassword, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 1, 0, 1, 2);

    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    // The box takes the focus, so typing goes straight into it once the prompt is shown.
    txtPassword->setFocus();
}

void frmLogin::cmdOK_Click()
{
    // The callback, when LoginOk calls it, runs JiaMi modally before this prompt closes.
    DataPassword::LoginOk(m_ctx, txtPassword->text(), [this] {
        JiaMi dlg(m_ctx, this);
        dlg.exec();
    });
    // The text is cleared whatever LoginOk decided, and the prompt closes after every
    // confirmation.
    txtPassword->clear();
    accept();
}

void frmLogin::cmdCancel_Click() { reject(); }

void frmLogin::reject()
{
    // cmdCancel_Click calls reject as well, so every way of cancelling reaches LoginCancel.
    DataPassword::LoginCancel(m_ctx);
    txtPassword->clear();
    QDialog::reject();
}
