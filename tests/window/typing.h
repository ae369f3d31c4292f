#pragma once
// Types text into a widget key by key, as an operator does; characters outside ASCII (Chinese, emoji) are
// sent as key events carrying their text, the way an input method hands them over.
#include <QtTest>

inline void typeText(QWidget *w, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        // A character outside the basic plane (an emoji) is one key event of two code units.
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            one += text.at(++i);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, one, Qt::NoModifier);
    }
}
