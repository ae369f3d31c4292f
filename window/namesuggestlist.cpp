/*
 * Applies a SuggestNames answer to the list box. The items are replaced only when the answer asks
 * for it, and the list is then hidden, shown with row 0 selected, or left as it was.
 */
#include "window/namesuggestlist.h"

#include "records/nameinitials.h"

#include <QLineEdit>
#include <QListWidget>

namespace FanYiPingYingModule {

void ShowNameSuggestList(const QLineEdit &txt, QListWidget &lst, const QStringList &names,
                         const QStringList &initials)
{
    const NameSuggestions s = SuggestNames(txt.text(), names, initials);
    if (s.clearItems) {
        lst.clear();
        lst.addItems(s.items);
    }
    switch (s.visibility) {
    case NameSuggestions::Visibility::Hide:
        lst.hide();
        break;
    case NameSuggestions::Visibility::Show:
        lst.show();
        // Row 0 is selected on every show, so a Down key in the name box can move straight to row
        // 1.
        lst.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        break;
    case NameSuggestions::Visibility::Keep:
        break;
    }
}

} // namespace FanYiPingYingModule
