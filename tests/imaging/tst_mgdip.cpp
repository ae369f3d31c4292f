// The text service cannot start without a GUI application: the caption drawing shows its fatal
// message, ends the program and draws nothing (instead of crashing in the font machinery).
#include "imaging/mgdip.h"
#include "imaging/modulexiezi.h"
#include "platform/program.h"
#include "platform/scriptedprompter.h"

#include <QtTest>

class tst_MGdip : public QObject
{
    Q_OBJECT

private slots:
    void startFailsWithoutGuiApplication();
};

void tst_MGdip::startFailsWithoutGuiApplication()
{
    platform::ScriptedPrompter prompter;
    QList<int> ends;
    platform::setEndProgramHook([&ends](int code) { ends << code; });

    Surface s;
    s.setPixelSize(QSize(50, 50));
    s.dc().fill(Qt::black);
    ModuleXieZi::DrawTextGdip(s, QStringLiteral("红烧肉"), QStringLiteral("黑体"), 16,
                              QStringLiteral("&HA0C0C0FF"), 10, 250, 10, 250);
    QCOMPARE(prompter.messages(), QStringList {QStringLiteral("GDI+ 初始化错误。程序即将关闭。")});
    QCOMPARE(prompter.shown.first().title, QStringLiteral("初始化错误"));
    QCOMPARE(ends.size(), 1);
    QVERIFY(!mGdip::started());
    QCOMPARE(s.Image().pixel(12, 12), qRgb(0, 0, 0));

    // Without a message and without ending: only the status.
    QCOMPARE(mGdip::StartGdip(false, false, "x", 16, "y"), 1);
    QCOMPARE(prompter.shown.size(), 1);
    QCOMPARE(ends.size(), 1);
    platform::setEndProgramHook({});
}

QTEST_GUILESS_MAIN(tst_MGdip)
#include "tst_mgdip.moc"
