/*
 * Writes a text as its code text, then shifts each printable character by an amount drawn from a
 * generator seeded from the key, and undoes both steps. It also reads the fixed keys from the
 * settings store. JiaMiStr and JieMiStr each build a fresh generator through seededGenerator, so
 * the n-th printable character on either side takes the n-th draw for that key. JieMiStr then
 * splits the unshifted text at "~" and turns each number back into a character.
 */
#include "records/scrambler.h"

#include "platform/ansi.h"
#include "platform/settingsstore.h"

#include <algorithm>

namespace GetDriveSerialModule {
namespace {

class Generator
{
public:
    void reset() { m_state = 0x2545F4914F6CDD1DULL; }
    void seed(std::int32_t s) { m_state ^= std::uint64_t(std::uint32_t(s)) * 0x9E3779B97F4A7C15ULL; }
    int nextShift()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // z >> 11 is below 2^53, so times 96 still fits 64 bits and k lies in 0..95; under mod 95
        // a k of 95 shifts the same as 0.
        return int(((z >> 11) * 96) >> 53);
    }

private:
    std::uint64_t m_state = 0;
};

// Reset before seeding, so every call with the same key yields the same draws however the last
// generator was left.
Generator seededGenerator(const QString &key)
{
    Generator g;
    g.reset();
    g.seed(KeyToSeed(key));
    return g;
}

// Reads piece as a whole decimal number (optional "-", then digits only; leading zeros count
// for nothing). Magnitudes beyond 99999 are held as 99999, which no code reaches.
bool wholeNumber(const QString &piece, int &value)
{
    if (piece.isEmpty())
        return false;
    const bool negative = piece.at(0) == QLatin1Char('-');
    qsizetype i = negative ? 1 : 0;
    // A lone "-" is not a number, so such a piece goes back out as its text.
    if (i == piece.size())
        return false;
    int v = 0;
    for (; i < piece.size(); ++i) {
        const QChar ch = piece.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        v = std::min(v * 10 + (ch.unicode() - '0'), 99999);
    }
    value = negative ? -v : v;
    return true;
}

} // namespace

std::int32_t KeyToSeed(const QString &key)
{
    std::uint32_t value = 0;
    int a = 0;
    int b = 0;
    // Example "AB": for 65 both shifts are 0, so the two xors cancel to 0; for 66, a=3 and b=5
    // give 528 ^ 2112 = 2640.
    for (int c : platform::ansiCodes(key)) {
        value ^= std::uint32_t(c) << a;
        value ^= std::uint32_t(c) << b;
        a = (a + 3) % 24;
        b = (b + 5) % 23;
    }
    return std::int32_t(value);
}

QString codeText(const QString &text)
{
    QString out;
    for (int c : platform::ansiCodes(text)) {
        out += QString::number(c);
        out += QLatin1Char('~');
    }
    return out;
}

QString JiaMiStr(const QString &key, const QString &text)
{
    if (text.isEmpty())
        return {};
    const QString code = codeText(text);
    Generator g = seededGenerator(key);
    QString out;
    out.reserve(code.size());
    for (QChar ch : code) {
        const int c = ch.unicode();
        // The code text holds only digits, "-" and "~", so nothing is skipped here and every
        // character takes one draw.
        if (c < 32 || c > 126)
            continue;
        const int k = g.nextShift();
        // Example: c=40 ("(") with k=20 gives (8+20)%95+32 = 60.
        out += QChar(((c - 32) + k) % 95 + 32);
    }
    return out;
}

QString JieMiStr(const QString &key, const QString &text)
{
    Generator g = seededGenerator(key);
    QString plain;
    plain.reserve(text.size());
    for (QChar ch : text) {
        const int c = ch.unicode();
        // Skipping these without a draw keeps the draws in step with the printable characters
        // JiaMiStr shifted.
        if (c < 32 || c > 126)
            continue;
        const int k = g.nextShift();
        // C++ % keeps the sign, so adding 95 keeps the result in 32..126: c=115, k=20 gives -12,
        // then 83, then 115, back to 40.
        plain += QChar((((c - 32 - k) % 95) + 95) % 95 + 32);
    }
    if (plain.isEmpty())
        return {};
    QString out;
    // The code text ends in "~", so the last piece is empty: "65~66~" splits into "65", "66" and
    // "", and the empty piece adds nothing.
    const QStringList pieces = plain.split(QLatin1Char('~'));
    for (const QString &piece : pieces) {
        int v = 0;
        // Numbers outside -32768..65535 go back out as their digits, not as a character.
        if (wholeNumber(piece, v) && v >= -32768 && v <= 65535)
            out += platform::charFromAnsiCode(v);
        else
            out += piece;
    }
    return out;
}

} // namespace GetDriveSerialModule

namespace ScramblerKeys {
namespace {
QString keySetting(const char *name, const char *fallback)
{
    const QString v = platform::GetSetting(QStringLiteral("Keys"), QString::fromLatin1(name));
    // An empty setting counts as unset and falls back to the built-in default.
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}
} // namespace

QString ScrambleKey() { return keySetting("ScrambleKey", "qbzpk"); }
QString INIAddKey() { return keySetting("INIAddKey", "TavrinShelAddr"); }
QString FTPSQLKey() { return keySetting("FTPSQLKey", "TavrinFtpSqlK"); }
QString MachineKeyText() { return keySetting("MachineKeyText", "TvShMkey01"); }

} // namespace ScramblerKeys
