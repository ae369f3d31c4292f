#pragma once
// The dialog "加密文件" that sets, changes or removes the data-file password: two password boxes Text1[0]
// "请输入密码:" and Text1[1] "请再次输入密码:" (each character shown as "*"), 确定 (the default button: Enter in either
// box) and 取消. The logic is DataPassword::JiaMiOk (workspace/datapassword.h): differing entries keep the
// dialog open as typed; otherwise the header's password is set (two empty boxes remove it), the list is
// marked changed and the dialog closes. 取消 changes nothing.
#include "workspace/workspacecontext.h"

#include <QDialog>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

class JiaMi : public QDialog
{
    Q_OBJECT
public:
    JiaMi(WorkspaceContext &ctx, QWidget *parent = nullptr);

    std::array<QLabel *, 2> Label1 {};
    std::array<QLineEdit *, 2> Text1 {};
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    WorkspaceContext &m_ctx;
};
