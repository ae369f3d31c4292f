#pragma once
// The system's ANSI code page is code page 936 (GBK). Files, the scrambler's code text and the
// text digest all work on these bytes, so every conversion goes through here.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace platform {

// Unicode -> GBK bytes. A character GBK cannot hold becomes "?".
QByteArray toAnsi(const QString &text);
// GBK bytes -> Unicode. A byte sequence that is not GBK becomes "?".
QString fromAnsi(const QByteArray &bytes);

// True when every character of text survives toAnsi and fromAnsi unchanged: what a text box of
// the studio's Windows machines can hold, and what the picture-data file can store.
bool ansiCanHold(const QString &text);
// text without the characters (code points) that code page 936 cannot hold, the rest in order.
QString keepAnsiOnly(const QString &text);

// The signed 16-bit code of each character (code point) of text: a single byte gives its value,
// a double byte gives lead*256+trail read as signed (Chinese characters are negative), and a
// character GBK cannot hold gives 63 ("?").
QVector<int> ansiCodes(const QString &text);
// The character whose ANSI code is code (-32768..65535); negative codes are double-byte codes
// plus 65536. A code that is no GBK character gives "?".
QString charFromAnsiCode(int code);

} // namespace platform
