#include "records/nameinitials.h"

void BuildNameInitials(WorkspaceState &state)
{
    // Placeholder until the pinyin conversion lands: one empty initials line per name line.
    state.PicNameInitials = QStringList();
    for (qsizetype i = 0; i < state.PicNameList.size(); ++i)
        state.PicNameInitials.append(QString());
}
