#include "platform/settingsstore.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_SettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void absentReadsEmpty();
    void roundTripChinese();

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

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_settingsstore.moc"
