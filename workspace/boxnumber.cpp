/*
 * Checks, normalises and stores the numbers typed into dialog boxes. storedText keeps a typed text
 * that is wholly a number, and otherwise writes numberText of its leading number.
 */
#include "workspace/boxnumber.h"

#include "platform/textrules.h"

namespace BoxNumber {

bool isWholeNumber(const QString &text)
{
    const QString s = platform::trimBlanks(text);
    qsizetype i = 0;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits = true;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    // A sign alone, a lone point or an empty text has no digit, so "-", "." and "" are rejected
    // here.
    return digits;
}

QString numberText(double value)
{
    if (value == 0.0)
        return QStringLiteral("0"); // also for -0
    // Six fixed decimals are trimmed afterwards: 3.5 gives "3.500000" and ends as "3.5", and 300
    // gives "300.000000" and ends as "300".
    QString s = QString::number(value, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

QString storedText(const QString &typed)
{
    return isWholeNumber(typed) ? typed : numberText(platform::leadingNumber(typed));
}

} // namespace BoxNumber
