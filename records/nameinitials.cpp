/*
 * Turns picture-name lines into lower-cased pinyin initials and applies the type-ahead rule over
 * them. BuildNameInitials prepares the dictionary, then fills PicNameInitials with one entry per
 * PicNameList line through NameInitials. SuggestNames reads both lists: Latin input searches the
 * initials, other input searches the lines.
 */
#include "records/nameinitials.h"

#include "records/fanyipingying.h"

#include "platform/textrules.h"

namespace FanYiPingYingModule {

QString NameInitials(const QString &line)
{
    const QString pinyin = HanZiToPinYin(line);
    QString initials;
    // Starts true so the first character is kept; each blank sets it again, so "hong shao" gives
    // "hs".
    bool pieceStart = true;
    for (qsizetype i = 0; i < pinyin.size(); ++i) {
        const QChar c = pinyin.at(i);
        if (c == u' ') {
            pieceStart = true;
            continue;
        }
        if (!pieceStart)
            continue;
        pieceStart = false;
        initials += c;
        // A character outside the basic plane is one character: keep its pair whole.
        if (c.isHighSurrogate() && i + 1 < pinyin.size() && pinyin.at(i + 1).isLowSurrogate())
            initials += pinyin.at(++i);
    }
    return initials.toLower();
}

void BuildNameInitials(WorkspaceState &state)
{
    QStringList initials;
    initials.reserve(state.PicNameList.size());
    // The dictionary is prepared once here, so each NameInitials call in the loop uses it as it
    // stands.
    InitPinYinDict();
    for (const QString &line : std::as_const(state.PicNameList))
        initials.append(NameInitials(line));
    state.PicNameInitials = std::move(initials);
}

NameSuggestions SuggestNames(const QString &typed, const QStringList &names, const QStringList &initials)
{
    NameSuggestions result;
    if (typed.isEmpty()) {
        result.clearItems = false;
        result.visibility = NameSuggestions::Visibility::Hide;
        return result;
    }
    const QString t = platform::trimBlanks(typed);
    // Returns the defaults: clearItems true, no items, visibility Keep.
    if (names.size() < 2)
        return result; // cleared, visibility kept

    // A blank-only text trims to empty, so first is 0 and the initials branch runs, where the
    // empty text matches every line.
    const char16_t first = t.isEmpty() ? 0 : t.at(0).unicode();
    const bool latin = (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
    if (latin || t.isEmpty()) {
        // Bounded by the shorter list, so lists of unequal length are never read past their end.
        const qsizetype n = std::min(initials.size(), names.size());
        for (qsizetype i = 0; i < n; ++i)
            if (platform::trimBlanks(initials.at(i)).contains(t, Qt::CaseInsensitive))
                result.items.append(names.at(i));
    } else {
        // The bound i + 1 leaves out the last line.
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            const QString line = platform::trimBlanks(names.at(i));
            if (line.contains(t, Qt::CaseInsensitive))
                result.items.append(line);
        }
    }
    result.visibility = result.items.isEmpty() ? NameSuggestions::Visibility::Hide
                                               : NameSuggestions::Visibility::Show;
    return result;
}

} // namespace FanYiPingYingModule
