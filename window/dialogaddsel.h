#pragma once
// The dialog "设置读取设置地址" (menu 读取设置地址), shown modally: where the next start takes the
// connection settings from. OptionSZ[0] "使用本地设置" or OptionSZ[1] "使用网络设置" (preselected
// from SettingsFromNet), and Text1, the address of the published copy (shown as "*", empty at
// opening). 确定 stores INI = "0" or "1" and, when the address box is not empty, INIAdd = the
// address scrambled with the settings-address key (an empty box leaves INIAdd as it was); then
// closes. 取消 closes; nothing is stored.
//
// Object names equal the control names; the options are "OptionSZ_0" and "OptionSZ_1".
#include <QDialog>

#include <array>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class DialogADDSel : public QDialog
{
    Q_OBJECT
public:
    explicit DialogADDSel(QWidget *parent = nullptr);

    QGroupBox *Frame1 = nullptr;
    std::array<QRadioButton *, 2> OptionSZ{};
    QLineEdit *Text1 = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *OKButton = nullptr;

public slots:
    void OKButton_Click();
    void CancelButton_Click();
};
