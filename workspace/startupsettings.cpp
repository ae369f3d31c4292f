/*
 * Turns the stored settings text into grid and thumbnail sizes. Each value read is range-checked
 * before rounding, so an empty or damaged entry falls back to its default.
 */
#include "workspace/startupsettings.h"

#include "platform/textrules.h"
#include "records/scrambler.h"

#include <cmath>

namespace StartupSettings {

namespace {
// The setting's number, or the default when it is empty or unusable.
double numberOr(const QString &text, double fallback, double low, double high)
{
    if (text.isEmpty())
        return fallback;
    const double v = platform::leadingNumber(text);
    // NaN and infinities fail isfinite. The bounds are inclusive, so 6.5 passes and rounds half to
    // even to 6.
    if (!std::isfinite(v) || v < low || v > high)
        return fallback;
    return v;
}
} // namespace

Values read(float twipsPerPixel, const std::function<QString(const QString &, const QString &)> &get)
{
    Values v;
    const QString w3 = get(Section, QStringLiteral("W3"));
    if (!w3.isEmpty())
        v.ThumbCaption = GetDriveSerialModule::JieMiStr(ScramblerKeys::ScrambleKey(), w3);

    v.HanNum = qint32(platform::roundHalfEven(numberOr(get(Section, QStringLiteral("HanNum")), 3, 0.5, 6.5)));
    v.LieNum = qint32(platform::roundHalfEven(numberOr(get(Section, QStringLiteral("LieNum")), 5, 0.5, 6.5)));
    // Exactly 0.5 passes numberOr but rounds half to even to 0, so it is caught here and the
    // default is used.
    if (v.HanNum < 1)
        v.HanNum = 3;
    if (v.LieNum < 1)
        v.LieNum = 5;
    v.PageSize = v.HanNum * v.LieNum;

    const double w1 = numberOr(get(Section, QStringLiteral("W1")), 200, 50, 1500);
    const double w2 = numberOr(get(Section, QStringLiteral("W2")), 200, 50, 1500);
    // Pixels become twips: 200 pixels at 15 twips per pixel gives 3000.
    v.ThumbW = qint32(platform::roundHalfEven(w1 * double(twipsPerPixel)));
    v.ThumbH = qint32(platform::roundHalfEven(w2 * double(twipsPerPixel)));
    return v;
}

std::optional<QString> commandLinePath(const QStringList &argv)
{
    if (argv.size() != 2 || argv.at(1).isEmpty())
        return std::nullopt;
    return argv.at(1);
}

float twipsPerPixelFor(double logicalDpi)
{
    // A zero, negative or NaN dpi falls back to 15, the value at 96 dpi; 120 dpi gives 12.
    if (!(logicalDpi > 0))
        return 15.0f;
    return float(1440.0 / logicalDpi);
}

} // namespace StartupSettings
