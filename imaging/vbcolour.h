#pragma once
// Colours as the system writes them: VB numbers &H00BBGGRR, red in the low byte and blue in the
// high byte (&HFF is red, &H400000 dark blue). The top byte is ignored.
#include <QColor>
#include <QtGlobal>

inline QColor vbColour(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

inline quint32 toVbColour(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}
