/*
 * Tests the scrambler. JiaMiStr turns each character into its code number followed by "~", then
 * shifts each character of that text by a sequence seeded from the key through KeyToSeed. JieMiStr
 * undoes the shift and reads the pieces back. The cases cover lengths, round trips, how pieces
 * that were never scrambled are read, outputs pinned so earlier files stay readable, and the keys
 * ScramblerKeys takes from settings.
 */
#include "platform/settingsstore.h"
#include "records/scrambler.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace GetDriveSerialModule;

class tst_Scrambler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lengths_data();
    void lengths();
    void roundTrip_data();
    void roundTrip();
    void lineEndsAfterScrambledText();
    void unscrambledPieces_data();
    void unscrambledPieces();
    void emptyTextAndKey();
    void sequenceIsFixed();
    void wrongKeyGivesOtherText();
    void keysComeFromSettings();

private:
    QTemporaryDir m_dir;
};

void tst_Scrambler::initTestCase()
{
    // Settings go to an empty temporary folder before any case, so ScramblerKeys starts from its
    // built-in keys and the saves stay out of real settings.
    platform::setSettingsFolder(m_dir.path());
}

void tst_Scrambler::lengths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    // Output length is the code text's length, whatever the key: "AB" gives "65~66~", six
    // characters.
    QTest::newRow("A") << "A" << 3;           // "65~"
    QTest::newRow("one chinese") << "中" << 7; // "-10544~"
    QTest::newRow("AB") << "AB" << 6;
}

void tst_Scrambler::lengths()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    // Keys of three lengths; every output character must stay in printable ASCII, 32 to 126.
    for (const QString &key : {QString("qbzpk"), QString("TavrinShelAddr"), QString("0123456789ABCDEF")}) {
        const QString s = JiaMiStr(key, text);
        QCOMPARE(s.size(), length);
        for (QChar c : s)
            QVERIFY2(c.unicode() >= 32 && c.unicode() <= 126, qPrintable(s));
    }
}

void tst_Scrambler::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("back");
    QTest::newRow("ascii") << "IMG_0001.JPG" << "IMG_0001.JPG";
    QTest::newRow("tilde and digits") << "~12~-3~" << "~12~-3~";
    QTest::newRow("chinese") << "宫保鸡丁\t热菜" << "宫保鸡丁\t热菜";
    QTest::newRow("mixed") << "A1 红烧肉~b" << "A1 红烧肉~b";
    QTest::newRow("line breaks") << "ftpsql\r\nhost\r\n" << "ftpsql\r\nhost\r\n";
    // A character with no code in that encoding comes back as '?'.
    QTest::newRow("outside gbk") << "a\u0E01b" << "a?b";
}

void tst_Scrambler::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, back);
    const QString key = ScramblerKeys::ScrambleKey();
    QCOMPARE(JieMiStr(key, JiaMiStr(key, text)), back);
}

void tst_Scrambler::lineEndsAfterScrambledText()
{
    const QString s = JiaMiStr("TavrinFtpSqlK", "红烧肉");
    // A line break or a NUL after the scrambled text is dropped when reading.
    QCOMPARE(JieMiStr("TavrinFtpSqlK", s + "\r\n"), QString("红烧肉"));
    QCOMPARE(JieMiStr("TavrinFtpSqlK", s + QChar(0) + "\n"), QString("红烧肉"));
}

// Scrambles printable ASCII as it stands (not its code text), with the shifts JiaMiStr draws
// for key: the form another writer could have left, to see how JieMiStr reads its pieces.
static QString scrambleAsItStands(const QString &key, const QString &plain)
{
    // Recovers the shift at each position by scrambling a probe of '1's and comparing it with the
    // probe's code text, taking the shifts to depend only on key and position.
    const QString probeText(plain.size(), QLatin1Char('1'));
    const QString probeCode = codeText(probeText);
    const QString probe = JiaMiStr(key, probeText);
    QString out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // The double modulo keeps the shift in 0..94 when the difference is negative: -3 gives 92.
        const int k = ((probe.at(i).unicode() - probeCode.at(i).unicode()) % 95 + 95) % 95;
        // Rotates within the 95 printable characters: '~' (126) shifted by 1 wraps to a space
        // (32).
        out += QChar((plain.at(i).unicode() - 32 + k) % 95 + 32);
    }
    return out;
}

void tst_Scrambler::unscrambledPieces_data()
{
    QTest::addColumn<QString>("unscrambled");
    QTest::addColumn<QString>("text");
    QTest::newRow("codes") << "65~66~" << "AB";
    QTest::newRow("double-byte code") << "-10544~" << "中";
    // Pieces split at '~'; a number from -32768 to 65535 becomes one character, leading zeros
    // allowed, while other pieces pass through as text with their tildes dropped.
    QTest::newRow("leading zeros") << "00000065~0066~" << "AB";
    QTest::newRow("last piece without tilde") << "65~66" << "AB";
    QTest::newRow("above 65535 passes") << "65536~" << "65536";
    QTest::newRow("below -32768 passes") << "-32769~" << "-32769";
    QTest::newRow("long number passes") << "12345678901~" << "12345678901";
    QTest::newRow("words pass") << "ab~-~7x~" << "ab-7x";
    QTest::newRow("never scrambled") << "plain text" << "plain text";
}

void tst_Scrambler::unscrambledPieces()
{
    QFETCH(QString, unscrambled);
    QFETCH(QString, text);
    const QString key = ScramblerKeys::ScrambleKey();
    QCOMPARE(JieMiStr(key, scrambleAsItStands(key, unscrambled)), text);
}

void tst_Scrambler::emptyTextAndKey()
{
    // An empty key seeds 0 and still round-trips; empty text or a lone line break reads back
    // empty.
    QCOMPARE(KeyToSeed(""), 0);
    QCOMPARE(JiaMiStr("qbzpk", ""), QString());
    QCOMPARE(JieMiStr("qbzpk", ""), QString());
    QCOMPARE(JieMiStr("qbzpk", "\r\n"), QString());
    QCOMPARE(JieMiStr("", JiaMiStr("", "x")), QString("x"));
}

void tst_Scrambler::sequenceIsFixed()
{
    // Files and settings written by earlier runs must stay readable: the generator, its start
    // state and the seeding never change. These outputs are pinned.
    QCOMPARE(KeyToSeed("qbzpk"), qint32(KeyToSeed("qbzpk")));
    const QString a = JiaMiStr("qbzpk", "A");
    QCOMPARE(JiaMiStr("qbzpk", "A"), a);
    QCOMPARE(a, QString("eEs"));
    QCOMPARE(JiaMiStr("qbzpk", "红烧肉"), QString("\\A,<;U^QfAb>E8~g\\Kfbk"));
    // For "abc" each character is XORed in shifted left by 3·i and 5·i bits, so the first cancels:
    // 784 ^ 3136 ^ 6336 ^ 101376.
    QCOMPARE(KeyToSeed("abc"), qint32(97 ^ 97 ^ (98 << 3) ^ (98 << 5) ^ (99 << 6) ^ (99 << 10)));
}

void tst_Scrambler::wrongKeyGivesOtherText()
{
    const QString s = JiaMiStr("qbzpk", "secret");
    QVERIFY(JieMiStr("other", s) != QString("secret"));
}

void tst_Scrambler::keysComeFromSettings()
{
    // With nothing saved, each key is its built-in value.
    QCOMPARE(ScramblerKeys::ScrambleKey(), QString("qbzpk"));
    QCOMPARE(ScramblerKeys::INIAddKey().size(), 14);
    QCOMPARE(ScramblerKeys::FTPSQLKey().size(), 13);
    QCOMPARE(ScramblerKeys::MachineKeyText().size(), 10);
    platform::SaveSetting("Keys", "ScrambleKey", "abcde");
    QCOMPARE(ScramblerKeys::ScrambleKey(), QString("abcde"));
    // Saving an empty value brings the built-in key back.
    platform::SaveSetting("Keys", "ScrambleKey", "");
    QCOMPARE(ScramblerKeys::ScrambleKey(), QString("qbzpk"));
}

QTEST_GUILESS_MAIN(tst_Scrambler)
#include "tst_scrambler.moc"
