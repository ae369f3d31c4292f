#pragma once
// The database login dialog "登录数据库": user name and password (shown as "*"), 确定 (default) logs in through
// SJKObj.登录数据库 (library/sjklogin.cpp), 取消 (Esc) closes. After a success it emits loginSucceeded (the main
// window enables its upload item), shows "登录成功" and closes; after a failure it shows "无效的密码，请重试!" and selects
// the whole password text. Passwords are never logged or shown.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmLoginSJK : public QDialog
{
    Q_OBJECT
public:
    explicit frmLoginSJK(QWidget *parent = nullptr);

    QLabel *lblLabels[2] = {};
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;

signals:
    void loginSucceeded();

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();
};
