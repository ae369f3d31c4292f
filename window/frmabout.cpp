/*
 * Builds the About dialog and wires its two buttons. The constructor creates each control, names
 * it, places it in one grid and then fills the title and version texts; the version comes from the
 * build's version macros and the web address from a build-time string. 确定 only accepts the dialog.
 * The website button opens the address with the desktop's handler, but only when it parses as an
 * http or https URL.
 */
#include "window/frmabout.h"

#include "platform/prompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#ifndef TAVRINSHEL_VERSION_MAJOR
#error "the build defines the version parts"
#endif

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    // Sets the object name and hands the same pointer back, so each control is created, named and
    // stored in one expression.
    auto named = [this](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    picIcon = named(new QLabel(this), "picIcon");
    QIcon icon = QApplication::windowIcon();
    // A program without a window icon shows the style's standard information icon instead, so the
    // icon cell is never empty.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    picIcon->setPixmap(icon.pixmap(32, 32));
    lblTitle = named(new QLabel(this), "lblTitle");
    QFont titleFont = lblTitle->font();
    // The title is drawn at one and a half times the label's default point size and in bold, e.g.
    // 9 pt becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = named(new QLabel(this), "lblVersion");
    lblDescription = named(new QLabel(QStringLiteral("此程序主要用于图片命名和分类使用，\n"
                                                     "可保存出数据后，在数据上命名和分类再应用到图片名上，\n"
                                                     "可大图不在本地的情况下完成图片命名工作。\n"
                                                     "现支持JPG与TIF/psd图片。"),
                                      this),
                           "lblDescription");
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken); // the etched grey-and-white line
    cmdOK = named(new QPushButton(QStringLiteral("确定"), this), "cmdOK");
    cmdSysInfo = named(new QPushButton(QStringLiteral("打开网站(&S)..."), this), "cmdSysInfo");
    cmdOK->setDefault(true);
    // With auto-default off, focusing the website button does not take Enter away from 确定, so
    // Enter always closes the box.
    cmdSysInfo->setAutoDefault(false);

    auto *layout = new QGridLayout(this);
    // The icon spans rows 0 to 2 of column 0 and stays at their top; the rule and the button row
    // span both columns below it.
    layout->addWidget(picIcon, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(lblTitle, 0, 1);
    layout->addWidget(lblVersion, 1, 1);
    layout->addWidget(lblDescription, 2, 1);
    layout->addWidget(rule, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    layout->addLayout(buttons, 4, 0, 1, 2);

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    const QString title = platform::applicationTitle();
    setWindowTitle(QStringLiteral("关于 ") + title);
    lblVersion->setText(versionText());
    lblTitle->setText(title);
}

QString frmAbout::versionText()
{
    // Each arg fills the next placeholder in turn, e.g. major 2, minor 3, patch 0 gives "版本
    // 2.3.0".
    return QStringLiteral("版本 %1.%2.%3")
        .arg(TAVRINSHEL_VERSION_MAJOR)
        .arg(TAVRINSHEL_VERSION_MINOR)
        .arg(TAVRINSHEL_VERSION_PATCH);
}

QUrl frmAbout::websiteUrl() { return QUrl(QStringLiteral(TAVRINSHEL_WEBSITE)); }

void frmAbout::cmdOK_Click() { accept(); }

void frmAbout::cmdSysInfo_Click()
{
    const QUrl url = websiteUrl();
    // An invalid address or any other scheme, such as file or mailto, is never handed on, so the
    // button then does nothing.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url); // a failure is ignored; the box stays open
}
