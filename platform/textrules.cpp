/*
 * Shared text helpers: trimming that removes blanks only, reading the number a text starts with,
 * rounding halves to even, splitting where empty input gives an empty list, and testing for a
 * visible regular file.
 */
#include "platform/textrules.h"

#include <QFileInfo>

#include <cmath>

namespace platform {

QString trimLeadingBlanks(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

QString trimTrailingBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

QString trimBlanks(const QString &s) { return trimTrailingBlanks(trimLeadingBlanks(s)); }

// Collects the longest run of a sign, digits and at most one point, then converts it. "-.5x" gives
// -0.5 and "1.2.3" gives 1.2, while "+" or "." alone has no digit and gives 0.
double leadingNumber(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char(' '))
        ++i;
    QString num;
    if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
        num += s.at(i++);
    bool point = false;
    bool digits = false;
    for (; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            num += c;
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            num += c;
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    bool ok = false;
    const double v = num.toDouble(&ok);
    return ok ? v : 0.0;
}

// std::nearbyint follows the current floating-point rounding mode, which rounds halves to even
// unless that mode has been changed.
long long roundHalfEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

QStringList splitText(const QString &text, const QString &sep)
{
    if (text.isEmpty())
        return {};
    return text.split(sep, Qt::KeepEmptyParts);
}

bool foundAs(const QString &path)
{
    const QFileInfo fi(path);
    // File names are case-sensitive here, so an existing path is its own name letter for letter.
    return fi.exists() && fi.isFile() && !fi.isHidden();
}

} // namespace platform
