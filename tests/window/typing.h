#pragma once
// Types text into a widget key by key, as an operator does; characters outside ASCII (Chinese) are
// sent as key events carrying their text, the way an input method hands them over.
#include <QtTest>

inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
