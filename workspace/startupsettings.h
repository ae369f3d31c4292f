#pragma once
// What the start-up reads from the settings section "With", and the command-line rule.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace StartupSettings {

inline const QString Section = QStringLiteral("With");

struct Values
{
    QString ThumbCaption; // W3 unscrambled; "" when absent
    qint32 ThumbW = 0;    // twips
    qint32 ThumbH = 0;    // twips
    qint32 HanNum = 0;
    qint32 LieNum = 0;
    qint32 PageSize = 0;
};

// Reads W1, W2, W3, HanNum and LieNum through `get` (section, key -> text, "" when absent).
// An empty value takes its default (200 pixels, 3 rows, 5 columns). A value that is not empty is
// read as the number at its start (so "300px" is 300, as the dialogs may store it); a value that
// gives no usable number (no number at all, or outside the dialogs' ranges 50-1500 pixels and
// 1-6 cells) takes the default too, so a damaged setting never leaves an unusable grid or a
// thumbnail box of 0. Sizes are pixels x twipsPerPixel and grid sizes whole numbers, rounded
// half to even.
Values read(float twipsPerPixel,
            const std::function<QString(const QString &, const QString &)> &get);

// The path to open from the process's arguments (item 0 is the program): exactly one argument,
// not empty.
std::optional<QString> commandLinePath(const QStringList &argv);

// Twips per screen pixel for a screen of the given logical dots per inch (15 at 96).
float twipsPerPixelFor(double logicalDpi);

} // namespace StartupSettings
