#pragma once
// The data-file password prompt "请输入文件密码": one password box (each character shown as "*"), 确定 (the default
// button, so Enter in the box confirms once per key press) and 取消 (Esc). The logic is DataPassword::LoginOk /
// LoginCancel (workspace/datapassword.h): the right password of a file being opened is left for the main
// window's activation; in change mode (the password menu) it leads to JiaMi, shown modally over this prompt.
// The prompt closes after every confirmation, right or wrong.
#include "workspace/workspacecontext.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmLogin : public QDialog
{
    Q_OBJECT
public:
    frmLogin(WorkspaceContext &ctx, QWidget *parent = nullptr);

    QLabel *lblLabels = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();
    // Esc and the close box end the prompt as 取消 does.
    void reject() override;

private:
    WorkspaceContext &m_ctx;
};
