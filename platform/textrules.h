#pragma once
// Small text and number rules that many parts of the system share. Each is kept in one place.
#include <QString>
#include <QStringList>

namespace platform {

// Removes blanks (spaces) only, never tabs or line breaks.
QString trimBlanks(const QString &s);
QString trimLeadingBlanks(const QString &s);
QString trimTrailingBlanks(const QString &s);

// "The number at the start of the text": leading blanks skipped, then an optional sign, digits
// and one decimal point. "300px" is 300; "abc" and "" are 0.
double leadingNumber(const QString &s);

// Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
long long roundHalfEven(double v);

// Splits at sep; "" gives no element at all (not one empty element).
QStringList splitText(const QString &text, const QString &sep);

// True when name is found at path: the file exists, is not hidden, and its name on disk equals
// the last component of path letter for letter.
bool foundAs(const QString &path);

} // namespace platform
