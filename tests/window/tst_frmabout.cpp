// The About box with real widgets: its texts, the version of the build, and the web address opened
// through the desktop's URL handling.
#include "window/frmabout.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class tst_frmAbout : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void versionIsTheProjectVersion();
    void websiteOpensThroughTheDesktop();
};

void tst_frmAbout::texts()
{
    frmAbout d;
    QCOMPARE(d.windowTitle(), QString("关于 Tavrinshel"));
    QCOMPARE(d.findChild<QLabel *>("lblTitle")->text(), QString("Tavrinshel"));
    QCOMPARE(d.findChild<QLabel *>("lblDescription")->text().split('\n'),
             (QStringList{"此程序主要用于图片命名和分类使用，", "可保存出数据后，在数据上命名和分类再应用到图片名上，",
                          "可大图不在本地的情况下完成图片命名工作。", "现支持JPG与TIF/psd图片。"}));
    QVERIFY(!d.findChild<QLabel *>("picIcon")->pixmap().isNull());
    QCOMPARE(d.findChild<QPushButton *>("cmdOK")->text(), QString("确定"));
    QCOMPARE(d.findChild<QPushButton *>("cmdSysInfo")->text(), QString("打开网站(&S)..."));
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>("cmdOK"), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
}

void tst_frmAbout::versionIsTheProjectVersion()
{
    // The project's version as CMake knows it, each part written without leading zeros.
    QStringList parts = QString(TAV_PROJECT_VERSION).split('.');
    while (parts.size() < 3)
        parts << "0";
    QString expected = "版本 ";
    for (int i = 0; i < 3; ++i)
        expected += (i ? "." : "") + QString::number(parts.at(i).toInt());
    frmAbout d;
    QCOMPARE(d.findChild<QLabel *>("lblVersion")->text(), expected);
    QCOMPARE(frmAbout::versionText(), expected);
}

void tst_frmAbout::websiteOpensThroughTheDesktop()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    frmAbout d;
    d.show();
    QTest::mouseClick(d.findChild<QPushButton *>("cmdSysInfo"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(TAV_EXPECTED_WEBSITE)});
    QVERIFY(d.isVisible()); // the box stays open
}

QTEST_MAIN(tst_frmAbout)
#include "tst_frmabout.moc"
