#pragma once
// The pinyin initials of the picture-name list and the type-ahead rule that searches it.
//
// The initials of a line are the first characters of the pieces of its pinyin (HanZiToPinYin) split
// at every blank, lower-cased: 红烧肉<TAB>热菜 gives "hsr<TAB>c". Copied characters (Latin letters,
// digits, a TAB) join the syllable after them, so a run of them and that syllable give only the
// run's first character.
#include "records/workspacestate.h"

#include <QString>
#include <QStringList>

namespace FanYiPingYingModule {

// The initials of one line. Uses PinYinDict as it stands (building it if it was never built).
QString NameInitials(const QString &line);

// PicNameInitials := the initials of every line of PicNameList, same bounds; PinYinDict is built
// afresh first. PicNameList is left as it is.
void BuildNameInitials(WorkspaceState &state);

// What the suggestion list under the new-name box does after a change of the box's text.
struct NameSuggestions
{
    enum class Visibility { Hide, Show, Keep };
    bool clearItems = true;       // false only for an empty box: the list is hidden, items left
    QStringList items;            // the lines to add, in list order, after clearing
    Visibility visibility = Visibility::Keep;
    // When shown, the first item is selected.
};

// The type-ahead rule. typed is the box's text; names and initials are PicNameList and
// PicNameInitials.
// - An empty box hides the list.
// - A list of fewer than two lines (or none) offers nothing and keeps the visibility as it is.
// - A text that, blank-trimmed, starts with a Latin letter A-Z/a-z, or is empty (blanks only),
//   searches the blank-trimmed initials, case-insensitively, and offers the matching lines as they
//   stand, the last line included.
// - Any other text (Chinese, a digit, a sign, a full-width letter) searches the blank-trimmed lines,
//   all but the last, and offers the matching lines trimmed.
// - The list is shown with its first item selected when anything matched, hidden otherwise.
NameSuggestions SuggestNames(const QString &typed, const QStringList &names, const QStringList &initials);

} // namespace FanYiPingYingModule

// LoadPicData and the picture-name list dialog call it as BuildNameInitials(state).
using FanYiPingYingModule::BuildNameInitials;
