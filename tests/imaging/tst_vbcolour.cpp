/*
 * Checks that vbColour turns a VB colour value into a QColor and toVbColour turns it back, for
 * eight values: the low byte is red, the next green and the third blue, so 0xFF is pure red and
 * 0x400000 is blue 64.
 */
#include "imaging/vbcolour.h"

#include <QtTest>

class tst_VbColour : public QObject
{
    Q_OBJECT
private slots:
    void colours_data()
    {
        QTest::addColumn<uint>("vb");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("&HFF red") << 0xFFu << QColor(255, 0, 0);
        QTest::addRow("&HC000 green") << 0xC000u << QColor(0, 192, 0);
        QTest::addRow("&HFFFF yellow") << 0xFFFFu << QColor(255, 255, 0);
        QTest::addRow("&H400000 dark blue") << 0x400000u << QColor(0, 0, 64);
        QTest::addRow("&H404040 dark grey") << 0x404040u << QColor(64, 64, 64);
        QTest::addRow("&HC0C0C0 light grey") << 0xC0C0C0u << QColor(192, 192, 192);
        QTest::addRow("&H00808080 panel grey") << 0x00808080u << QColor(128, 128, 128);
        QTest::addRow("&HFFFFFF white") << 0xFFFFFFu << QColor(255, 255, 255);
    }
    void colours()
    {
        QFETCH(uint, vb);
        QFETCH(QColor, colour);
        QCOMPARE(vbColour(vb), colour);
        // The way back must give the exact value of the row, so every row keeps its top byte zero.
        QCOMPARE(toVbColour(colour), quint32(vb));
    }

    // The top byte 0x80 is dropped and only the low three bytes count, so 0x800000FF reads as the
    // red of 0xFF.
    void topByteIgnored() { QCOMPARE(vbColour(0x800000FFu), QColor(255, 0, 0)); }
};

QTEST_GUILESS_MAIN(tst_VbColour)
#include "tst_vbcolour.moc"
