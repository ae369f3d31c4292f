#include "window/qtprompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Presses the given button of the next message box once it is shown, and remembers its texts.
struct BoxAnswer
{
    QString text;
    QString title;
    void press(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            text = box->text();
            title = box->windowTitle();
            box->button(button)->click();
        });
    }
};
} // namespace

class tst_QtPrompter : public QObject
{
    Q_OBJECT
private slots:
    void questions_data();
    void questions();
    void informUsesApplicationTitle();
};

void tst_QtPrompter::questions_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("result");
    QTest::newRow("ok") << false << int(QMessageBox::Ok) << true;
    QTest::newRow("cancel") << false << int(QMessageBox::Cancel) << false;
    QTest::newRow("yes") << true << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << true << int(QMessageBox::No) << false;
}

void tst_QtPrompter::questions()
{
    QFETCH(bool, yesNo);
    QFETCH(int, button);
    QFETCH(bool, result);
    QtPrompter qp;
    platform::Prompter &p = qp;
    BoxAnswer a;
    a.press(QMessageBox::StandardButton(button));
    const bool r = yesNo ? p.askYesNo("是否退出软件?", "标题") : p.askOkCancel("是否退出软件?", "标题");
    QCOMPARE(r, result);
    QCOMPARE(a.text, QString("是否退出软件?"));
    QCOMPARE(a.title, QString("标题"));
}

void tst_QtPrompter::informUsesApplicationTitle()
{
    QtPrompter p;
    BoxAnswer a;
    a.press(QMessageBox::Ok);
    p.inform("完成", {}, platform::Prompter::Icon::None);
    QCOMPARE(a.text, QString("完成"));
    QCOMPARE(a.title, QString("Tavrinshel"));
}

QTEST_MAIN(tst_QtPrompter)
#include "tst_qtprompter.moc"
