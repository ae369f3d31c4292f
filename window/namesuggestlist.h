#pragma once
// The list box side of the type-ahead under a thumbnail cell's new-name box: the rule lives in
// FanYiPingYingModule::SuggestNames (records/); this only applies its answer to the widgets.
#include <QStringList>

class QLineEdit;
class QListWidget;

namespace FanYiPingYingModule {

// Called on every change of txt's text. Clears and refills lst, shows it with its first item
// selected, or hides it, as SuggestNames decides; names and initials are PicNameList and
// PicNameInitials. Touches lst only.
void ShowNameSuggestList(const QLineEdit &txt, QListWidget &lst, const QStringList &names,
                         const QStringList &initials);

} // namespace FanYiPingYingModule
