#include "window/qtprompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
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
    void slipsOnAQuestion_data();
    void slipsOnAQuestion();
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

// Esc, or a close request (the close button, Alt+F4), on a question: a Yes/No question stays open
// until one of its buttons answers it, since No may be the answer that loses work; an OK/Cancel
// question takes the slip as Cancel, the answer that changes nothing.
void tst_QtPrompter::slipsOnAQuestion_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<bool>("escape"); // Esc, else a close request
    QTest::newRow("Yes/No, Esc") << true << true;
    QTest::newRow("Yes/No, close request") << true << false;
    QTest::newRow("OK/Cancel, Esc") << false << true;
    QTest::newRow("OK/Cancel, close request") << false << false;
}

void tst_QtPrompter::slipsOnAQuestion()
{
    QFETCH(bool, yesNo);
    QFETCH(bool, escape);
    QtPrompter qp;
    platform::Prompter &p = qp;
    bool stayedOpen = false;
    int slips = 0;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        for (slips = 0; slips < 2 && box && box->isVisible(); ++slips) {
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            QCoreApplication::processEvents();
        }
        stayedOpen = box && box->isVisible();
        if (stayedOpen)
            box->button(QMessageBox::Yes)->click(); // the operator's answer
    });
    const bool answer = yesNo ? p.askYesNo("还没有保存,是否取消关闭?", {}) : p.askOkCancel("是否退出软件?", {});
    QCOMPARE(stayedOpen, yesNo);
    if (yesNo) {
        QCOMPARE(slips, 2);
        QVERIFY(answer); // the button, not the slips
    } else {
        QCOMPARE(slips, 1);
        QVERIFY(!answer); // Cancel
    }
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
