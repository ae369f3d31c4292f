#pragma once
// Numbers typed into the settings dialogs' boxes. A box counts by the number at the start of its
// text (platform::leadingNumber: "300px" is 300, "" is 0). What a dialog stores must read back as
// a number at the next start, so a box holding more than a number stores that number alone.
#include <QString>

namespace BoxNumber {

// The text is a number as a whole: blanks around it allowed, an optional sign, digits with at most
// one decimal point, at least one digit ("3.5", " 2 ", "-1"; not "2a", "", ".", "1e3").
bool isWholeNumber(const QString &text);

// A number as a plain decimal text without exponent or trailing zeros (300, 3.5, -2).
QString numberText(double value);

// What a dialog stores for a box: the text as typed when it is a number as a whole, otherwise its
// leading number alone ("300px" -> "300", "3x" -> "3").
QString storedText(const QString &typed);

} // namespace BoxNumber
