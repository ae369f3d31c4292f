#include "platform/settingsstore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

class tst_SettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void failedWriteKeepsSettings();
    void absentReadsEmpty();
    void roundTripChinese();
    void roundTripScrambledTexts_data();
    void roundTripScrambledTexts();

private:
    QTemporaryDir m_dir;
};

void tst_SettingsStore::failedWriteKeepsSettings()
{
    // Runs first: no other write has set anything up. A file-size limit fails the write instead of
    // ending the process, and the settings written before stay whole; nothing is left beside them.
    QTemporaryDir dir;
    platform::setSettingsFolder(dir.path());
    QFile ini(platform::settingsFilePath());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    QVERIFY(ini.write("[With]\nW1=150\n") > 0);
    ini.close();
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 20;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    platform::SaveSetting("With", "W3", QString(200, QLatin1Char('c')));
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(platform::GetSetting("With", "W1"), QString("150"));
    QCOMPARE(platform::GetSetting("With", "W3"), QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(platform::settingsFilePath()).fileName()});

    // A settings file that is a symlink is not written through.
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.ini");
    QVERIFY(QFile::rename(platform::settingsFilePath(), victim));
    QVERIFY(QFile::link(victim, platform::settingsFilePath()));
    platform::SaveSetting("With", "W2", "300");
    QFile back(victim);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("[With]\nW1=150\n"));
    platform::setSettingsFolder({});
}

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
