/*
 * Qt Test cases for the platform text helpers: blank trimming, leading-number parsing, half-even
 * rounding and splitting. QtTest runs each data-driven slot once per row of its _data table.
 */
#include "platform/textrules.h"

#include <QtTest>

class tst_TextRules : public QObject
{
    Q_OBJECT
private slots:
    void trimBlanksOnly();
    void leadingNumber_data();
    void leadingNumber();
    void roundHalfEven_data();
    void roundHalfEven();
    void splitEmpty();
};

void tst_TextRules::trimBlanksOnly()
{
    // Only spaces are stripped, so trimming stops at the tab before the last space, and the "\r\n"
    // ends below stay untouched.
    QCOMPARE(platform::trimBlanks("  a\tb \t "), QString("a\tb \t"));
    QCOMPARE(platform::trimBlanks("\r\n x \r\n"), QString("\r\n x \r\n"));
    QCOMPARE(platform::trimLeadingBlanks("  x  "), QString("x  "));
    QCOMPARE(platform::trimTrailingBlanks("  x  "), QString("  x"));
}

void tst_TextRules::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("300px") << "300px" << 300.0;
    // Leading blanks are skipped and parsing stops at the second point, giving -12.5.
    QTest::newRow("blanks sign point") << "  -12.5.3" << -12.5;
    QTest::newRow("abc") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("sign only") << "-" << 0.0;
}

void tst_TextRules::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(platform::leadingNumber(text), value);
}

void tst_TextRules::roundHalfEven_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<long long>("r");
    // Ties go to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2), while 2.6 rounds normally.
    QTest::newRow("2.5") << 2.5 << 2LL;
    QTest::newRow("3.5") << 3.5 << 4LL;
    QTest::newRow("-2.5") << -2.5 << -2LL;
    QTest::newRow("2.6") << 2.6 << 3LL;
}

void tst_TextRules::roundHalfEven()
{
    QFETCH(double, v);
    QFETCH(long long, r);
    QCOMPARE(platform::roundHalfEven(v), r);
}

void tst_TextRules::splitEmpty()
{
    // Empty text yields no items, yet an empty field between separators is kept.
    QVERIFY(platform::splitText("", ";").isEmpty());
    QCOMPARE(platform::splitText("a;;b", ";"), (QStringList{"a", "", "b"}));
}

QTEST_GUILESS_MAIN(tst_TextRules)
#include "tst_textrules.moc"
