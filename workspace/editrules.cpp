/*
 * Defines the shared rules. takesPart reads Valid as a number, and the other checks build on it.
 * refusedRecords and showRefused turn name checks into a status-line list, NotDone groups failures
 * by reason, and showProgress drives the bar and the caption.
 */
#include "workspace/editrules.h"

#include "records/filesz.h"
#include "workspace/workspacecontext.h"

namespace EditRules {

std::optional<bool> takesPart(const PicRecord &record)
{
    bool ok = false;
    // Whitespace is trimmed, so " 1" and "1.0" take part, "0" and "2" do not, and "" or "x" give
    // no value.
    const double v = record.Valid.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v == 1.0;
}

FieldCheckResult everyTakingPartHas(const PicList &list, QString PicRecord::*field)
{
    // Stops at the first problem in list order, so an earlier not-a-number record is reported
    // before a later missing field.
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
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Rejects both separators, C0 control characters and DEL; spaces and non-Latin characters
        // pass.
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

QStringList refusedRecords(const PicList &list, const std::function<bool(const PicRecord &)> &namesPlain)
{
    QStringList refused;
    for (const PicRecord &r : list) {
        // value_or(false) passes over records whose Valid is not a number.
        if (takesPart(r).value_or(false) && !namesPlain(r))
            refused << r.FileName;
    }
    return refused;
}

namespace {

// "a.jpg, b.jpg (共 2 个)": at most five named, control characters written "\xHH".
QString nameList(const QStringList &fileNames)
{
    constexpr qsizetype namedAtMost = 5;
    QStringList shown;
    for (qsizetype i = 0; i < fileNames.size() && i < namedAtMost; ++i)
        shown << FileSZModule::escapedName(fileNames.at(i), FileSZModule::Backslash::Kept);
    // The count is the full size even when only five are named: seven names show five, followed by
    // "(共 7 个)".
    return QStringLiteral("%1 (共 %2 个)").arg(shown.join(QStringLiteral(", ")), QString::number(fileNames.size()));
}

} // namespace

void showRefused(WorkspaceContext &ctx, const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return;
    ctx.ui.setStatus(QStringLiteral("名称不能用作文件名: ") + nameList(fileNames));
}

void NotDone::add(const QString &reason, const QString &fileName)
{
    // A linear search keeps the groups in first-met order; an unseen reason appends a new group.
    for (auto &group : m_groups) {
        if (group.first == reason) {
            group.second << fileName;
            return;
        }
    }
    m_groups.append({reason, QStringList{fileName}});
}

QStringList NotDone::names(const QString &reason) const
{
    for (const auto &group : m_groups)
        if (group.first == reason)
            return group.second;
    return {};
}

QString NotDone::text() const
{
    QStringList parts;
    for (const auto &group : m_groups)
        parts << group.first + QStringLiteral(": ") + nameList(group.second);
    return parts.join(QStringLiteral("; "));
}

void NotDone::show(WorkspaceContext &ctx) const
{
    if (!isEmpty())
        ctx.ui.setStatus(text());
}

void showProgress(WorkspaceContext &ctx, qint32 count, qint32 pos)
{
    ctx.ui.ShowJDT(count, pos);
    ctx.ui.setCaption(QStringLiteral("Tavrinshel  总 %1 第 %2").arg(count).arg(pos));
}

} // namespace EditRules
