// The connection-settings dialogs with real widgets: the boxes in screen order, pasting, the three
// stores (data.zelq, S0..S12, the published copy on the clipboard) and the settings address.
#include "library/connectionsettings.h"
#include "window/dialogaddsel.h"
#include "window/dialogsjsz.h"

#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/md5.h"
#include "records/scrambler.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {
// Pasted text is split into boxes only at CR LF, and the saved settings text uses the same
// separator between lines.
const QString N = QStringLiteral("\r\n");
// The message both Save and publish show when any of the 13 boxes is empty.
const QString kEmptyBox = QStringLiteral("请输入设置后重试!");

// Reads a key from the "FTPSQLSZ" section, which holds the scrambled S0..S12, INI and INIAdd.
QString setting(const QString &key) { return platform::GetSetting("FTPSQLSZ", key); }

// Thirteen distinct pasted lines, in screen order.
QStringList pastedLines()
{
    // Distinct names let every check tell which pasted line ended up in which box.
    QStringList lines;
    for (int i = 0; i < 13; ++i)
        lines << QStringLiteral("line%1").arg(i + 1);
    return lines;
}
} // namespace

class tst_DialogSJSZ : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void boxesInScreenOrder();
    void paste_data();
    void paste();
    void saveAfterPasteWritesIndexOrder();
    void lineBreakPastedIntoOneBox_data();
    void lineBreakPastedIntoOneBox();
    void saveRefusesAnEmptyBox();
    void okStoresOnlyFilledBoxesScrambled();
    void okWithAllBoxesEmptyStoresNothing();
    void unsendablePasswordIsRefusedEverywhere();
    void publishedCopyOnlyWithCtrl();
    void publishedCopyUnscramblesWithThePublishedKey();
    void cancelStoresNothing();

    void addressDialogPreselects_data();
    void addressDialogPreselects();
    void addressDialogStores_data();
    void addressDialogStores();
    void addressDialogCancel();

private:
    // Entries 0..12 are found by the object names Text1_0..Text1_12; entry numbers follow the
    // stored index order, not the screen order.
    QLineEdit *box(QDialog &d, int entry) { return d.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(entry)); }
    void click(QDialog &d, const char *name) { QTest::mouseClick(d.findChild<QPushButton *>(name), Qt::LeftButton); }
    // Puts the text on the system clipboard, then clicks the paste button, which reads it from
    // there.
    void paste(DialogSJSZ &d, const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        click(d, "Command3");
    }

    // The temporary folder serves as both the settings folder and the program folder, where the
    // data file at dataFilePath is written.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::ScriptedPrompter> m_prompter;
};

void tst_DialogSJSZ::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    platform::setSettingsFolder(m_dir->path());
    ConnectionSettings::setProgramFolder(m_dir->path());
    m_prompter = std::make_unique<platform::ScriptedPrompter>();
    // Clearing the clipboard keeps a published copy or pasted text from one test from being read
    // by the next.
    QGuiApplication::clipboard()->clear();
    ConnectionSettings::SettingsFromNet = false;
}

void tst_DialogSJSZ::cleanup()
{
    m_prompter.reset();
    ConnectionSettings::setProgramFolder({});
    platform::setSettingsFolder({});
}

void tst_DialogSJSZ::boxesInScreenOrder()
{
    // The modifiers are given at construction; holding Ctrl decides whether the publish button
    // Command2 is shown.
    DialogSJSZ d(nullptr, Qt::NoModifier);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.windowTitle(), QString("设置数据信息"));
    std::vector<std::pair<int, int>> byHeight;
    for (int entry = 0; entry < 13; ++entry) {
        QLineEdit *b = box(d, entry);
        QVERIFY(b);
        QVERIFY2(b->text().isEmpty(), "boxes start empty");
        // Entries 3, 7, 8, 9 and 10 hide their text; all the others echo normally.
        const bool hidden = entry == 3 || entry == 7 || entry == 8 || entry == 9 || entry == 10;
        QCOMPARE(b->echoMode(), hidden ? QLineEdit::Password : QLineEdit::Normal);
        // Records each box's top in dialog coordinates; sorting by it gives the order a user sees
        // from top to bottom.
        byHeight.emplace_back(b->mapTo(&d, QPoint(0, 0)).y(), entry);
    }
    std::sort(byHeight.begin(), byHeight.end());
    QList<int> order;
    for (const auto &p : byHeight)
        order << p.second;
    // Entry 10 sits on screen between entries 5 and 6, so screen order and index order differ only
    // there.
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5, 10, 6, 7, 8, 9, 11, 12}));
    // The buttons, left to right.
    QStringList buttons;
    std::vector<std::pair<int, QString>> byX;
    // Sorting by x gives the buttons from left to right.
    for (const char *name : {"Command1", "Command3", "CancelButton", "OKButton"}) {
        auto *b = d.findChild<QPushButton *>(name);
        byX.emplace_back(b->mapTo(&d, QPoint(0, 0)).x(), b->text());
    }
    std::sort(byX.begin(), byX.end());
    for (const auto &p : byX)
        buttons << p.second;
    QCOMPARE(buttons, (QStringList{"保存设置", "粘贴", "取消", "确定"}));
}

void tst_DialogSJSZ::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("entries"); // the 13 boxes by entry after the paste ("-" = untouched)
    const QStringList lines = pastedLines();
    QTest::newRow("13 lines in screen order")
        << lines.join(N)
        << QStringList{"line1", "line2", "line3", "line4", "line5", "line6", "line8", "line9", "line10", "line11",
                       "line7", "line12", "line13"};
    // Fewer lines than boxes fill only the first boxes; the rest keep their "-".
    QTest::newRow("5 lines fill the first five")
        << lines.mid(0, 5).join(N) << QStringList{"line1", "line2", "line3", "line4", "line5", "-", "-", "-", "-",
                                                  "-", "-", "-", "-"};
    // Without CR LF the text is a single piece, and its bare LFs are removed before it goes into
    // the first box.
    QTest::newRow("LF only: all in the first box, without the line breaks")
        << lines.mid(0, 3).join("\n") << QStringList{"line1line2line3", "-", "-", "-", "-", "-", "-", "-", "-",
                                                     "-", "-", "-", "-"};
    // A CR that is not part of CR LF is dropped from the piece: "a\rb" becomes "ab".
    QTest::newRow("a lone CR stays out of its box")
        << "a\rb" + N + "c" << QStringList{"ab", "c", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"};
    // The leading "ftpsql" marker is not skipped; it takes entry 0 and shifts every line by one,
    // so line6 reaches entry 10.
    QTest::newRow("a settings text: the marker lands in the FTP host")
        << "ftpsql" + N + lines.join(N)
        << QStringList{"ftpsql", "line1", "line2", "line3", "line4", "line5", "line7", "line8", "line9", "line10",
                       "line6", "line11", "line12"};
    // An empty clipboard leaves every box as it was.
    QTest::newRow("empty clipboard") << "" << QStringList(13, "-");
    // Two CR LFs in a row give an empty piece, which empties its box instead of skipping it.
    QTest::newRow("an empty piece empties its box")
        << "a" + N + N + "c" << QStringList{"a", "", "c", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"};
}

void tst_DialogSJSZ::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(QStringList, entries);
    DialogSJSZ d(nullptr, Qt::NoModifier);
    // Filling each box with "-" makes untouched boxes visible in the comparison.
    for (int entry = 0; entry < 13; ++entry)
        box(d, entry)->setText("-");
    paste(d, clipboard);
    for (int entry = 0; entry < 13; ++entry)
        QCOMPARE(box(d, entry)->text(), entries.at(entry));
}

void tst_DialogSJSZ::saveAfterPasteWritesIndexOrder()
{
    DialogSJSZ d(nullptr, Qt::NoModifier);
    d.show();
    paste(d, pastedLines().join(N));
    // Command1 writes the data file and keeps the dialog open; with all 13 boxes filled, no
    // message is shown.
    click(d, "Command1");
    QVERIFY(m_prompter->messages().isEmpty());
    QVERIFY(d.isVisible()); // stays open
    // The database name, pasted as the seventh line, is entry 10: line 12 of the settings text.
    const QString expected = "ftpsql" + N + "line1" + N + "line2" + N + "line3" + N + "line4" + N + "line5" + N
        + "line6" + N + "line8" + N + "line9" + N + "line10" + N + "line11" + N + "line7" + N + "line12" + N + "line13";
    QCOMPARE(ConnectionSettings::ReadFTPSQLFile(), expected);
    // Reading the saved text back by index gives entry 10 the seventh pasted line.
    QCOMPARE(ConnectionSettings::valuesFromText(expected)[10], QString("line7"));
}

// A line break pasted into one box (Ctrl+V, as the operator pastes an address copied with its
// line end) is left out: the settings file and the published copy keep one value per line, so the
// next start reads every value from its own line.
void tst_DialogSJSZ::lineBreakPastedIntoOneBox_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("stored");
    // CR LF inside one box is removed rather than splitting the text, so the three pieces join
    // into one value.
    QTest::newRow("CR LF") << "evil.example\r\n21\r\nx" << "evil.example21x";
    QTest::newRow("LF") << "ftp.studio.cn\n" << "ftp.studio.cn";
    QTest::newRow("CR") << "\rftp.studio.cn" << "ftp.studio.cn";
}

void tst_DialogSJSZ::lineBreakPastedIntoOneBox()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, stored);
    // Ctrl makes Command2 available, so the published copy can be checked as well.
    DialogSJSZ d(nullptr, Qt::ControlModifier);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Filling all 13 boxes first keeps Save from refusing an empty box.
    paste(d, pastedLines().join(N));
    QLineEdit *ftpHost = box(d, 0);
    ftpHost->setFocus();
    // The box is cleared and focused so that Ctrl+V leaves only the clipboard text in it.
    ftpHost->clear();
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(ftpHost, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(ftpHost->text(), stored);
    QCOMPARE(ftpHost->cursorPosition(), int(stored.size())); // the caret after what was pasted

    // Command1 writes the data file, then Command2 puts the scrambled published copy on the
    // clipboard.
    click(d, "Command1");
    click(d, "Command2");
    QVERIFY(m_prompter->messages().isEmpty());
    const QString saved = ConnectionSettings::ReadFTPSQLFile();
    // 14 lines means no pasted line break split a value across lines.
    QCOMPARE(saved.split(N).size(), 14); // the marker and 13 values
    const ConnectionSettings::Values values = ConnectionSettings::valuesFromText(saved);
    QCOMPARE(values[0], stored);
    QCOMPARE(values[3], QString("line4"));  // the FTP password
    QCOMPARE(values[10], QString("line7")); // the database name
    // Unscrambled with FTPSQLKey, the published copy equals the saved file text exactly.
    const QString published = GetDriveSerialModule::JieMiStr(ScramblerKeys::FTPSQLKey(),
                                                             QGuiApplication::clipboard()->text());
    QCOMPARE(published, saved);
}

void tst_DialogSJSZ::saveRefusesAnEmptyBox()
{
    DialogSJSZ d(nullptr, Qt::ControlModifier);
    d.show();
    paste(d, pastedLines().join(N));
    // One empty box (entry 9) is enough for both Save and publish to refuse.
    box(d, 9)->clear();
    // The clipboard text shows whether publishing overwrote it.
    QGuiApplication::clipboard()->setText("before");
    click(d, "Command1");
    click(d, "Command2");
    // Each button shows the empty-box message once, and neither one stores anything.
    QCOMPARE(m_prompter->messages(), (QStringList{kEmptyBox, kEmptyBox}));
    QVERIFY(!QFile::exists(ConnectionSettings::dataFilePath()));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QCOMPARE(box(d, 0)->text(), QString("line1")); // the boxes keep their texts
    QVERIFY(d.isVisible());
}

void tst_DialogSJSZ::okStoresOnlyFilledBoxesScrambled()
{
    // The S values are scrambled with this machine's key.
    const QString key = GetDriveSerialModule::GetMachineKey();
    // S2 is stored beforehand and its box is left empty, to show that OK writes only the boxes
    // that hold text.
    platform::SaveSetting("FTPSQLSZ", "S2", GetDriveSerialModule::JiaMiStr(key, "kept"));
    DialogSJSZ d(nullptr, Qt::NoModifier);
    d.show();
    box(d, 0)->setText("ftp.studio.cn");
    box(d, 7)->setText("pw 'secret'");
    box(d, 12)->setText("/srv/原图/");
    // Unlike Save, OK accepts the dialog with some boxes empty.
    click(d, "OKButton");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The stored value must differ from the plain text, which shows it is scrambled.
    QVERIFY(setting("S0") != "ftp.studio.cn");
    QCOMPARE(GetDriveSerialModule::JieMiStr(key, setting("S0")), QString("ftp.studio.cn"));
    QCOMPARE(GetDriveSerialModule::JieMiStr(key, setting("S7")), QString("pw 'secret'"));
    QCOMPARE(GetDriveSerialModule::JieMiStr(key, setting("S12")), QString("/srv/原图/"));
    QCOMPARE(GetDriveSerialModule::JieMiStr(key, setting("S2")), QString("kept"));
    // Every box left empty still has no setting.
    for (int i : {1, 3, 4, 5, 6, 8, 9, 10, 11})
        QCOMPARE(setting(QStringLiteral("S%1").arg(i)), QString());
    // The next start reads them (no data.zelq here).
    ConnectionSettings::LoadConnectionSettings();
    QCOMPARE(ConnectionSettings::FTPSQLValues[0], QString("ftp.studio.cn"));
    QCOMPARE(ConnectionSettings::FTPSQLValues[12], QString("/srv/原图/"));
    // FTPSQLValues is shared state, so it is reset and does not carry into later tests.
    ConnectionSettings::FTPSQLValues = {};
}

void tst_DialogSJSZ::unsendablePasswordIsRefusedEverywhere()
{
    // SQL Server (the default dialect) can never receive "};" inside a value: nothing that holds
    // one is stored, and the dialog stays open with the box named.
    DialogSJSZ d(nullptr, Qt::ControlModifier);
    d.show();
    paste(d, pastedLines().join(N));
    // Entry 7 is the box the password value goes into.
    box(d, 7)->setText("pw};x");
    QGuiApplication::clipboard()->setText("before");
    click(d, "Command1");
    click(d, "Command2");
    click(d, "OKButton");
    // One refusal per button (Save, publish and OK), and each message must contain the password
    // label and the "};" sequence.
    QCOMPARE(m_prompter->messages().size(), 3);
    for (const QString &m : m_prompter->messages())
        QVERIFY2(m.contains(QStringLiteral("密码")) && m.contains(QStringLiteral("};")), qPrintable(m));
    // Nothing reached the data file, the clipboard or the settings, and the dialog stays open.
    QVERIFY(!QFile::exists(ConnectionSettings::dataFilePath()));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QCOMPARE(setting("S7"), QString());
    QCOMPARE(setting("S0"), QString());
    QVERIFY(d.isVisible());
}

void tst_DialogSJSZ::okWithAllBoxesEmptyStoresNothing()
{
    DialogSJSZ d(nullptr, Qt::NoModifier);
    d.show();
    click(d, "OKButton");
    // With every box empty, OK still accepts and closes, shows no message and writes no S key.
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!d.isVisible());
    QVERIFY(m_prompter->messages().isEmpty());
    for (int i = 0; i < 13; ++i)
        QCOMPARE(setting(QStringLiteral("S%1").arg(i)), QString());
}

void tst_DialogSJSZ::publishedCopyOnlyWithCtrl()
{
    // The publish button is hidden without Ctrl and shown when Ctrl is among the held keys, here
    // together with Shift.
    DialogSJSZ plain(nullptr, Qt::NoModifier);
    plain.show();
    QVERIFY(!plain.findChild<QPushButton *>("Command2")->isVisible());
    DialogSJSZ withCtrl(nullptr, Qt::ControlModifier | Qt::ShiftModifier);
    withCtrl.show();
    QVERIFY(withCtrl.findChild<QPushButton *>("Command2")->isVisible());
    QCOMPARE(withCtrl.findChild<QPushButton *>("Command2")->text(), QString("保存公用版到剪贴板"));
}

void tst_DialogSJSZ::publishedCopyUnscramblesWithThePublishedKey()
{
    DialogSJSZ d(nullptr, Qt::ControlModifier);
    d.show();
    paste(d, pastedLines().join(N));
    // Publishing works on its own, without saving first.
    click(d, "Command2");
    QVERIFY(m_prompter->messages().isEmpty());
    const QString published = QGuiApplication::clipboard()->text();
    // No pasted value may appear in plain form on the clipboard.
    QVERIFY(!published.contains("line1"));
    // The published text holds only printable ASCII, so it survives being copied and pasted as
    // text.
    QVERIFY(std::all_of(published.begin(), published.end(), [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 126; }));
    ConnectionSettings::Values values;
    for (int i = 0; i < 13; ++i)
        values[size_t(i)] = box(d, i)->text();
    // The unscrambled copy equals FTPSQLText built from the boxes, which is the same text that
    // Save writes.
    QCOMPARE(GetDriveSerialModule::JieMiStr(ScramblerKeys::FTPSQLKey(), published), ConnectionSettings::FTPSQLText(values));
    QVERIFY(!QFile::exists(ConnectionSettings::dataFilePath())); // only the clipboard
}

void tst_DialogSJSZ::cancelStoresNothing()
{
    DialogSJSZ d(nullptr, Qt::NoModifier);
    d.show();
    paste(d, pastedLines().join(N));
    // Cancel rejects the dialog after a full paste and stores nothing in either place.
    click(d, "CancelButton");
    QCOMPARE(d.result(), int(QDialog::Rejected));
    for (int i = 0; i < 13; ++i)
        QCOMPARE(setting(QStringLiteral("S%1").arg(i)), QString());
    QVERIFY(!QFile::exists(ConnectionSettings::dataFilePath()));
}

void tst_DialogSJSZ::addressDialogPreselects_data()
{
    QTest::addColumn<bool>("fromNet");
    QTest::newRow("local") << false;
    QTest::newRow("network") << true;
}

void tst_DialogSJSZ::addressDialogPreselects()
{
    QFETCH(bool, fromNet);
    // SettingsFromNet decides which option starts checked: OptionSZ_0 for local, OptionSZ_1 for
    // network.
    ConnectionSettings::SettingsFromNet = fromNet;
    DialogADDSel d;
    QCOMPARE(d.windowTitle(), QString("设置读取设置地址"));
    QCOMPARE(d.findChild<QRadioButton *>("OptionSZ_0")->isChecked(), !fromNet);
    QCOMPARE(d.findChild<QRadioButton *>("OptionSZ_1")->isChecked(), fromNet);
    // The address box starts empty and hides its text.
    QCOMPARE(d.findChild<QLineEdit *>("Text1")->text(), QString());
    QCOMPARE(d.findChild<QLineEdit *>("Text1")->echoMode(), QLineEdit::Password);
}

void tst_DialogSJSZ::addressDialogStores_data()
{
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("url"); // INIAdd unscrambled afterwards
    // INI stores "0" for local and "1" for network; an empty address box keeps the stored INIAdd.
    QTest::newRow("local, empty address keeps the old one") << false << "" << "0" << "http://old/";
    QTest::newRow("network with an address") << true << "http://192.168.1.9/set.txt" << "1"
                                             << "http://192.168.1.9/set.txt";
    QTest::newRow("network, empty address") << true << "" << "1" << "http://old/";
}

void tst_DialogSJSZ::addressDialogStores()
{
    QFETCH(bool, network);
    QFETCH(QString, address);
    QFETCH(QString, ini);
    QFETCH(QString, url);
    // The old address is stored scrambled with INIAddKey, the same way the dialog stores a new
    // one.
    platform::SaveSetting("FTPSQLSZ", "INIAdd", GetDriveSerialModule::JiaMiStr(ScramblerKeys::INIAddKey(), "http://old/"));
    // The dialog starts on the opposite choice, so the click really changes the selection.
    ConnectionSettings::SettingsFromNet = !network;
    DialogADDSel d;
    d.show();
    QTest::mouseClick(d.findChild<QRadioButton *>(network ? "OptionSZ_1" : "OptionSZ_0"), Qt::LeftButton);
    QTest::keyClicks(d.findChild<QLineEdit *>("Text1"), address);
    click(d, "OKButton");
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(setting("INI"), ini);
    // INIAdd must hold the scrambled form, never the plain address.
    QVERIFY(setting("INIAdd") != url);
    QCOMPARE(GetDriveSerialModule::JieMiStr(ScramblerKeys::INIAddKey(), setting("INIAdd")), url);
    // The next start reads the choice back.
    ConnectionSettings::LoadConnectionSettings();
    // Loading maps INI back to SettingsFromNet and unscrambles INIAdd into INIAddUrl.
    QCOMPARE(ConnectionSettings::SettingsFromNet, network);
    QCOMPARE(ConnectionSettings::INIAddUrl, url);
}

void tst_DialogSJSZ::addressDialogCancel()
{
    DialogADDSel d;
    d.show();
    QTest::mouseClick(d.findChild<QRadioButton *>("OptionSZ_1"), Qt::LeftButton);
    QTest::keyClicks(d.findChild<QLineEdit *>("Text1"), "http://x/");
    // After Cancel neither INI nor INIAdd exists, even though a choice was clicked and an address
    // typed.
    click(d, "CancelButton");
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(setting("INI"), QString());
    QCOMPARE(setting("INIAdd"), QString());
}

QTEST_MAIN(tst_DialogSJSZ)
#include "tst_dialogsjsz.moc"
