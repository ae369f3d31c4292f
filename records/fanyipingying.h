#pragma once
// Chinese-to-pinyin conversion behind the initials search of the picture-name list.
//
// Each character is taken by its code in code page 936, read as a signed 16-bit number (a
// double-byte character gives lead*256+trail-65536, so Chinese characters are negative). GB2312
// level 1 (B0A1..D7F9) is ordered by reading, so the syllable of a character in that range is the
// row of PinYinFirstCodeTable with the greatest first code not above its code. PinYinOverrideTable
// then corrects what that rule gets wrong or cannot reach (level-2 and GBK characters, traditional
// forms, a few polyphones and full-width signs). Every other character is copied unchanged.
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <cstdint>

namespace FanYiPingYingModule {

// Lower and upper code of GB2312 level 1 (B0A1 and D7F9): the range the first-code lookup covers.
inline constexpr int LookupRangeFirst = -20319;
inline constexpr int LookupRangeLast = -10247;

struct FirstCodeRow
{
    const char16_t *key; // syllable, first letter upper case, then exactly one blank ("Zhuang ")
    std::int16_t code;   // code of the first level-1 character with that reading
};
// 396 rows, strictly ascending by code: "A " at B0A1 up to "Zuo " at D7F2.
extern const std::array<FirstCodeRow, 396> PinYinFirstCodeTable;

// A correction that looks at the text produced so far before it sets its result.
enum class ContextRule : std::uint8_t {
    None,
    KaToGa,    // 喱: an output ending in "Ka " ends in "Ga " instead (咖喱 -> Ga Li)
    ShenToCan, // 谋: an output ending in "Shen " ends in "Can " instead (参谋 -> Can Mou)
};

struct OverrideRow
{
    const char16_t *character; // the character the row corrects, kept beside its code for checking
    std::int16_t code;
    const char16_t *result;    // the piece written for it: a syllable and one blank, a sign, or ""
    ContextRule rule;
};
// 227 rows, applied in table order after the lookup. One code (蛤) is listed twice with the same
// result; no code has two different results.
extern const std::array<OverrideRow, 227> PinYinOverrideTable;

// The ordered key -> item dictionary the lookup walks: keys and items read by 0-based position,
// in insertion order.
class PinYinDictionary
{
public:
    void add(const QString &key, std::int16_t item);
    qsizetype count() const { return m_keys.size(); }
    const QString &key(qsizetype i) const { return m_keys.at(i); }
    std::int16_t item(qsizetype i) const { return m_items.at(i); }
    // Position of the last entry, walking from the end, whose item is not above code; -1 when none.
    // Found by a binary search, which gives the same position as the walk because InitPinYinDict
    // adds the items strictly ascending.
    qsizetype lastAtOrBelow(int code) const;

private:
    QStringList m_keys;
    QVector<std::int16_t> m_items;
};

// The module's dictionary: empty until InitPinYinDict first runs.
const PinYinDictionary &PinYinDict();
// Replaces PinYinDict with a fresh dictionary holding the rows of PinYinFirstCodeTable in order.
void InitPinYinDict();

// The code-page-936 code of each character of s, one per code point (a surrogate pair is one
// character), as platform::ansiCodes gives them. A character the code page cannot hold counts as
// 63 ("?").
QVector<int> CharacterCodes(const QString &s);

// Converts s: one syllable and a blank per character the tables convert, every other character
// copied unchanged with no blank added, so a run of copied characters joins the syllable after
// it. The result is not trimmed. Builds PinYinDict first if it was never built.
QString HanZiToPinYin(const QString &s);

} // namespace FanYiPingYingModule
