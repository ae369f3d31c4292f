// The thumbnail size and caption dialog, with real widgets: its checks, what it stores, and its one
// modeless instance.
#include "window/dialog.h"

#include "imaging/modulevalues.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/scrambler.h"
#include "typing.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kRange = QStringLiteral("数值要设置为 >=50且<=1500");
// Reads one key from the "With" settings section; an absent key reads as an empty string, which
// several checks rely on to prove that nothing was stored.
QString setting(const char *key) { return platform::GetSetting("With", QString::fromLatin1(key)); }
} // namespace

class tst_Dialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsDefaultsOnAFreshComputer();
    void loadsStoredValues();
    void limits_data();
    void limits();
    void refusedHeightKeepsTheAcceptedWidth();
    void unchangedNumbersStillStoreTheCaption();
    void numberWithTextStoresTheNumberAlone();
    void emptyCaptionClears();
    void cancelAndEscStoreNothing();
    void oneModelessInstance();

private:
    // Opens the one instance and finds its controls by their names.
    Dialog *open();
    // Replaces the box's whole text the way a user would: select all, Backspace, then type key by
    // key, so the dialog's own edit handling runs on each change; an empty text just leaves the
    // box cleared.
    static void type(QLineEdit *box, const QString &text);
    void clickOK(Dialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("OKButton"), Qt::LeftButton); }

    // Each init replaces these, so every test starts with an empty settings folder and a prompter
    // with no recorded messages.
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
    // Parent for the modeless dialog; the test counts the Dialog children it holds to prove that
    // only one exists.
    QWidget m_main;
};

void tst_Dialog::init()
{
    m_settings = std::make_unique<QTemporaryDir>();
    platform::setSettingsFolder(m_settings->path());
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    // With 15 twips per pixel the sizes trace simply, for example 200 px becomes 3000 twips. The
    // values 1111, 2222 and "old" show when an OK left the sizes or the caption untouched.
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 1111;
    PicDataModule::ThumbH = 2222;
    ModuleXieZi::ThumbCaption = "old";
}

void tst_Dialog::cleanup()
{
    // Deletes an instance a test left open, so the next showModeless builds a fresh dialog that
    // loads again from the settings.
    if (Dialog *d = Dialog::instance())
        delete d;
    m_prompter.reset();
    platform::setSettingsFolder({});
}

Dialog *tst_Dialog::open()
{
    // Waits for the dialog to be exposed so that clicks and keys reach its widgets; a failure here
    // only warns, and the later checks then fail on their own.
    Dialog *d = Dialog::showModeless(&m_main);
    if (!QTest::qWaitForWindowExposed(d))
        qWarning("the dialog was not shown");
    return d;
}

void tst_Dialog::type(QLineEdit *box, const QString &text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    typeText(box, text);
}

void tst_Dialog::loadsDefaultsOnAFreshComputer()
{
    Dialog *d = open();
    QCOMPARE(d->windowTitle(), QString("设置"));
    QCOMPARE(d->findChild<QLineEdit *>("Text1")->text(), QString("200"));
    QCOMPARE(d->findChild<QLineEdit *>("Text2")->text(), QString("200"));
    QCOMPARE(d->findChild<QLineEdit *>("Text3")->text(), QString());
    QCOMPARE(d->findChild<QLabel *>("Label2")->text(), kRange);
    // The first OK stores both sizes (the absent settings count as 0).
    clickOK(d);
    // Each size is stored as typed text and multiplied by TwipsPerPixel: 200 × 15 = 3000 twips for
    // both the width and the height.
    QCOMPARE(setting("W1"), QString("200"));
    QCOMPARE(setting("W2"), QString("200"));
    QCOMPARE(PicDataModule::ThumbW, 3000);
    QCOMPARE(PicDataModule::ThumbH, 3000);
    // QTRY_VERIFY keeps the event loop running until OK has closed the dialog and the instance is
    // gone.
    QTRY_VERIFY(!Dialog::instance());
}

void tst_Dialog::loadsStoredValues()
{
    platform::SaveSetting("With", "W1", "150");
    platform::SaveSetting("With", "W2", "320");
    // The caption is stored scrambled with ScrambleKey, and the dialog shows it unscrambled in
    // Text3.
    platform::SaveSetting("With", "W3", GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), "北京烤鸭 Studio"));
    Dialog *d = open();
    QCOMPARE(d->Text1->text(), QString("150"));
    QCOMPARE(d->Text2->text(), QString("320"));
    QCOMPARE(d->Text3->text(), QString("北京烤鸭 Studio"));
}

void tst_Dialog::limits_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("accepted");
    // Both limits are inclusive, for the width and for the height.
    QTest::newRow("50 and 1500 pass") << "50" << "1500" << true;
    QTest::newRow("1500 and 50 pass") << "1500" << "50" << true;
    QTest::newRow("width 49") << "49" << "200" << false;
    QTest::newRow("width 1501") << "1501" << "200" << false;
    QTest::newRow("height 49") << "200" << "49" << false;
    QTest::newRow("height 1501") << "200" << "1501" << false;
    QTest::newRow("empty width") << "" << "200" << false;
    QTest::newRow("text width") << "abc" << "200" << false;
    // 49.9 is compared as a number and falls below 50; empty text and plain text are refused as
    // well.
    QTest::newRow("49.9 width") << "49.9" << "200" << false;
}

void tst_Dialog::limits()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, accepted);
    Dialog *d = open();
    type(d->Text1, width);
    type(d->Text2, height);
    clickOK(d);
    if (accepted) {
        QVERIFY(m_prompter->messages().isEmpty());
        QTRY_VERIFY(!Dialog::instance());
    } else {
        // Exactly one message per refused OK, and the dialog stays open with the text left in
        // place for correcting.
        QCOMPARE(m_prompter->messages(), QStringList{kRange});
        QVERIFY(Dialog::instance() && d->isVisible());
        QCOMPARE(d->Text1->text(), width); // boxes left as typed
        QCOMPARE(d->Text2->text(), height);
        QCOMPARE(setting("W3"), QString()); // the caption is not reached
        QCOMPARE(ModuleXieZi::ThumbCaption, QString("old"));
    }
}

void tst_Dialog::refusedHeightKeepsTheAcceptedWidth()
{
    platform::SaveSetting("With", "W1", "200");
    platform::SaveSetting("With", "W2", "200");
    Dialog *d = open();
    type(d->Text1, "300");
    // The width is checked and stored before the height: 300 is accepted and stored (ThumbW = 300
    // × 15 = 4500), then 20 is refused, so W2 keeps 200, ThumbH keeps 2222 and the caption step is
    // never reached.
    type(d->Text2, "20");
    type(d->Text3, "新");
    clickOK(d);
    QCOMPARE(m_prompter->messages(), QStringList{kRange});
    QCOMPARE(setting("W1"), QString("300"));
    QCOMPARE(PicDataModule::ThumbW, 4500);
    QCOMPARE(setting("W2"), QString("200"));
    QCOMPARE(PicDataModule::ThumbH, 2222);
    QCOMPARE(setting("W3"), QString());
    QCOMPARE(ModuleXieZi::ThumbCaption, QString("old"));
    QVERIFY(d->isVisible());
}

void tst_Dialog::unchangedNumbersStillStoreTheCaption()
{
    platform::SaveSetting("With", "W1", "200");
    platform::SaveSetting("With", "W2", "180");
    Dialog *d = open();
    // 180.0 equals the stored 180 as a number, so neither W1 nor W2 is rewritten and both twip
    // sizes keep 1111 and 2222.
    type(d->Text2, "180.0"); // the same number: not stored again
    type(d->Text3, "红烧肉");
    clickOK(d);
    QCOMPARE(setting("W1"), QString("200"));
    QCOMPARE(setting("W2"), QString("180"));
    QCOMPARE(PicDataModule::ThumbW, 1111);
    QCOMPARE(PicDataModule::ThumbH, 2222);
    QCOMPARE(GetDriveSerialModule::JieMiStr(ScramblerKeys::ScrambleKey(), setting("W3")), QString("红烧肉"));
    // W3 must hold the scrambled text, not the plain caption.
    QVERIFY(setting("W3") != QString("红烧肉"));
    QCOMPARE(ModuleXieZi::ThumbCaption, QString("红烧肉"));
}

void tst_Dialog::numberWithTextStoresTheNumberAlone()
{
    Dialog *d = open();
    // From "300px" only the leading number is stored (ThumbW 4500). " 250" parses as a number as a
    // whole, so it is stored with its space and gives 250 × 15 = 3750 twips.
    type(d->Text1, "300px");
    type(d->Text2, " 250");
    clickOK(d);
    QCOMPARE(setting("W1"), QString("300"));
    QCOMPARE(PicDataModule::ThumbW, 4500);
    QCOMPARE(setting("W2"), QString(" 250")); // a number as a whole is kept as typed
    QCOMPARE(PicDataModule::ThumbH, 3750);
    // A fractional size in pixels rounds half to even in twips: 100.1 x 15 = 1501.5 -> 1502,
    // 100.3 x 15 = 1504.5 -> 1504.
    Dialog *again = open();
    type(again->Text1, "100.1");
    type(again->Text2, "100.3");
    clickOK(again);
    QCOMPARE(PicDataModule::ThumbW, 1502);
    QCOMPARE(PicDataModule::ThumbH, 1504);
}

void tst_Dialog::emptyCaptionClears()
{
    platform::SaveSetting("With", "W3", GetDriveSerialModule::JiaMiStr(ScramblerKeys::ScrambleKey(), "旧"));
    Dialog *d = open();
    QCOMPARE(d->Text3->text(), QString("旧"));
    // An emptied caption box stores an empty W3 and clears ThumbCaption, instead of keeping the
    // old caption.
    type(d->Text3, "");
    clickOK(d);
    QCOMPARE(setting("W3"), QString());
    QCOMPARE(ModuleXieZi::ThumbCaption, QString());
}

void tst_Dialog::cancelAndEscStoreNothing()
{
    Dialog *d = open();
    type(d->Text1, "400");
    type(d->Text3, "x");
    // Cancel and Esc both close the dialog without storing, so the typed 400 and "x" never reach
    // the settings or the globals.
    QTest::mouseClick(d->findChild<QPushButton *>("CancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!Dialog::instance());
    d = open();
    QCOMPARE(d->Text1->text(), QString("200")); // a fresh load
    type(d->Text1, "400");
    QTest::keyClick(d, Qt::Key_Escape);
    QTRY_VERIFY(!Dialog::instance());
    // W1 stays absent, which shows that neither way of closing wrote a size.
    QCOMPARE(setting("W1"), QString());
    QCOMPARE(setting("W3"), QString());
    QCOMPARE(PicDataModule::ThumbW, 1111);
    QCOMPARE(ModuleXieZi::ThumbCaption, QString("old"));
}

void tst_Dialog::oneModelessInstance()
{
    // The main window is shown so the check that no modal widget exists is meaningful.
    m_main.show();
    Dialog *d = open();
    QVERIFY(!d->isModal());
    QVERIFY(!QApplication::activeModalWidget()); // the main window stays usable
    type(d->Text1, "640");
    // The stored width changes between the two calls, so a reload would show 999; the box still
    // shows the typed 640.
    platform::SaveSetting("With", "W1", "999");
    // The QPointer becomes null if the first dialog is deleted, so comparing against it also
    // proves that the instance survived the second call.
    QPointer<Dialog> first = d;
    Dialog *second = Dialog::showModeless(&m_main);
    QCOMPARE(second, first.data());
    QCOMPARE(second->Text1->text(), QString("640")); // boxes as they were, not loaded again
    QCOMPARE(m_main.findChildren<Dialog *>().size(), 1);
    m_main.hide();
}

QTEST_MAIN(tst_Dialog)
#include "tst_dialog.moc"
