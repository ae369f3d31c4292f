#include "workspace/editrules.h"

#include "workspace/workspacecontext.h"

namespace EditRules {

std::optional<bool> takesPart(const PicRecord &record)
{
    bool ok = false;
    const double v = record.Valid.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v == 1.0;
}

FieldCheckResult everyTakingPartHas(const PicList &list, QString PicRecord::*field)
{
    for (const PicRecord &r : list) {
        const auto part = takesPart(r);
        if (!part)
            return {FieldCheck::NotANumber, &r};
        if (*part && (r.*field).isEmpty())
            return {FieldCheck::Missing, &r};
    }
    return {};
}

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

void showProgress(WorkspaceContext &ctx, qint32 count, qint32 pos)
{
    ctx.ui.ShowJDT(count, pos);
    ctx.ui.setCaption(QStringLiteral("Tavrinshel  总 %1 第 %2").arg(count).arg(pos));
}

} // namespace EditRules
