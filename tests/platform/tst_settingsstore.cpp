#include "platform/settingsstore.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_SettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void absentReadsEmpty();
    void roundTripChinese();
    void roundTripScrambledTexts_data();
    void roundTripScrambledTexts();

private:
    QTemporaryDir m_dir;
};

void tst_SettingsStore::absentReadsEmpty()
{
    platform::setSettingsFolder(m_dir.path());
    QCOMPARE(platform::GetSetting("With", "W1"), QString());
}

void tst_SettingsStore::roundTripChinese()
{
    platform::setSettingsFolder(m_dir.path());
    platform::SaveSetting("With", "W3", "菜单 caption");
    QCOMPARE(platform::GetSetting("With", "W3"), QString("菜单 caption"));
    QVERIFY(platform::settingsFilePath().startsWith(m_dir.path()));
    QVERIFY(QFile::exists(platform::settingsFilePath()));
}

void tst_SettingsStore::roundTripScrambledTexts_data()
{
    // Scrambled texts (caption, settings address, connection settings) use every printable
    // character, including those the INI format gives a meaning.
    QString printable;
    for (int c = 32; c <= 126; ++c)
        printable += QChar(c);
    QTest::addColumn<QString>("value");
    QTest::newRow("all printable") << printable;
    QTest::newRow("leading and trailing blanks") << "  a b  ";
    QTest::newRow("at sign first") << "@Variant(x)";
    QTest::newRow("comma list") << "a,b,c";
    QTest::newRow("quotes and backslashes") << "\"x\\y\"";
    QTest::newRow("comment and equals") << ";#=[]";
}

void tst_SettingsStore::roundTripScrambledTexts()
{
    QFETCH(QString, value);
    platform::setSettingsFolder(m_dir.path());
    platform::SaveSetting("FTPSQLSZ", "S0", value);
    QCOMPARE(platform::GetSetting("FTPSQLSZ", "S0"), value);
}

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
