/*
 * Tests the platform's conversion between QString and the ANSI code page, which the row names call
 * GBK. Text goes to bytes and back, to one integer code per character, and from a code back to a
 * character. It is also filtered down to what the code page can hold. Each character that cannot
 * be encoded becomes a single "?", including a surrogate pair, and the empty string maps to empty
 * output.
 */
#include "platform/ansi.h"

#include <QtTest>

class tst_Ansi : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void codes_data();
    void codes();
    void charFromCode_data();
    void charFromCode();
    void keepAnsiOnly_data();
    void keepAnsiOnly();
};

void tst_Ansi::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("back");
    QTest::newRow("ascii") << "Photo_01.jpg" << QByteArray("Photo_01.jpg") << "Photo_01.jpg";
    QTest::newRow("chinese") << "中" << QByteArray("\xD6\xD0") << "中";
    QTest::newRow("mixed") << "红烧肉 A1" << QByteArray("\xBA\xEC\xC9\xD5\xC8\xE2 A1") << "红烧肉 A1";
    QTest::newRow("outside gbk") << "a\u0E01b" << QByteArray("a?b") << "a?b";
    // The emoji's surrogate pair counts as one character, so it yields one "?" rather than two.
    QTest::newRow("emoji surrogate pair") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("x?y") << "x?y";
    QTest::newRow("empty") << "" << QByteArray() << "";
}

void tst_Ansi::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, back);
    QCOMPARE(platform::toAnsi(text), bytes);
    QCOMPARE(platform::fromAnsi(bytes), back);
}

void tst_Ansi::codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("codes");
    QTest::newRow("A") << "A" << QVector<int>{65};
    // Codes are signed, so a double-byte character comes out as a negative number.
    QTest::newRow("double byte is signed") << "中" << QVector<int>{-10544};
    QTest::newRow("AB") << "AB" << QVector<int>{65, 66};
    QTest::newRow("unmappable") << "\u0E01" << QVector<int>{63};
}

void tst_Ansi::codes()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, codes);
    QCOMPARE(platform::ansiCodes(text), codes);
}

void tst_Ansi::charFromCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("65") << 65 << "A";
    QTest::newRow("negative") << -10544 << "中";
    // Adding 65536 to the negative code still names the same character, so both forms are
    // accepted.
    QTest::newRow("unsigned form") << (65536 - 10544) << "中";
    // A lead byte with nothing after it maps to no character and comes back as "?".
    QTest::newRow("lone lead byte") << 0xB0 << "?";
}

void tst_Ansi::charFromCode()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(platform::charFromAnsiCode(code), text);
}

void tst_Ansi::keepAnsiOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("ascii") << "Soup_01?.jpg" << "Soup_01?.jpg";
    QTest::newRow("chinese and pinyin letters") << "宫保鸡丁 Café ü" << "宫保鸡丁 Café ü";
    // Only letters the code page lacks are dropped: è and é stay, û goes.
    QTest::newRow("accents outside gbk") << "crème_brûlée.jpg" << "crème_brlée.jpg";
    QTest::newRow("hangul") << "라면.jpg" << ".jpg";
    QTest::newRow("emoji surrogate pair") << QString::fromUtf8("Soup\xF0\x9F\x8D\x9C") << "Soup";
    // A lone surrogate is removed, not replaced with "?".
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << "ab";
    QTest::newRow("empty") << "" << "";
}

void tst_Ansi::keepAnsiOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(platform::keepAnsiOnly(text), kept);
    // Text can be held exactly when filtering leaves it unchanged, and the filtered text can
    // always be held.
    QCOMPARE(platform::ansiCanHold(text), kept == text);
    QVERIFY(platform::ansiCanHold(kept));
}

QTEST_GUILESS_MAIN(tst_Ansi)
#include "tst_ansi.moc"
