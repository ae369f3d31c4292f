#pragma once
// The About box "关于 Tavrinshel", shown modally: the application's icon, title and version
// ("版本 major.minor.patch" of the project version the build was made from), four lines about the
// program, 确定, and 打开网站(&S)... which opens the product's web address with the desktop's
// handler (never through a shell). The address is fixed when the program is built (CMake cache
// variable TAVRINSHEL_WEBSITE); a failure to open it is ignored.
//
// Object names equal the control names (picIcon, lblTitle, lblVersion, lblDescription, cmdOK,
// cmdSysInfo).
#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // "版本 " and the version the program was built as, e.g. "版本 1.0.9".
    static QString versionText();
    // The product's web address, fixed at build time.
    static QUrl websiteUrl();

    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;

public slots:
    void cmdOK_Click();
    void cmdSysInfo_Click();
};
