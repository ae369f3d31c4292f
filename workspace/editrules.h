#pragma once
// Rules the commands that work through the whole list share (rename and its undo, the exports,
// the upload): which records take part, which names may become file names, and the progress of a
// pass.
#include "records/picrecord.h"

#include <QString>

#include <functional>
#include <optional>

struct WorkspaceContext;

namespace EditRules {

// A record takes part when its Valid text, read as a number, equals 1 ("1", " 1", "1.0").
// No value when Valid is not a number at all (the empty list's record): the command fails.
std::optional<bool> takesPart(const PicRecord &record);

// The first record taking part whose field is empty: nothing when every record taking part has
// one. A Valid that is not a number answers NotANumber (the command fails).
enum class FieldCheck { Complete, Missing, NotANumber };
struct FieldCheckResult
{
    FieldCheck outcome = FieldCheck::Complete;
    const PicRecord *record = nullptr; // the record without the field (Missing)
};
FieldCheckResult everyTakingPartHas(const PicList &list, QString PicRecord::*field);

// True for a name that can only ever mean a visible file directly inside its folder: not empty,
// not beginning with "." (".", ".." and hidden files, which the undo and the listing cannot
// find), no "/" or "\" and no control characters. Names that come from the data file or the
// name list are checked with it before any file is touched.
bool isPlainFileName(const QString &name);

// The FileName of each record of list that takes part and whose names namesPlain refuses, in
// list order. Records whose Valid is not a number are passed over (the callers fail on them first).
QStringList refusedRecords(const PicList &list, const std::function<bool(const PicRecord &)> &namesPlain);
// Names the refused records on the status line, so the operator can find and mend them before the
// command ends with "有错误": "名称不能用作文件名: a.jpg, b.jpg (共 2 个)", at most five named,
// control characters written "\xHH". Nothing for an empty list.
void showRefused(WorkspaceContext &ctx, const QStringList &fileNames);

// What a batch could not do, grouped by reason in the order first met, for the status line:
// "<reason>: a.jpg, b.jpg (共 2 个)", the groups joined by "; ", named as showRefused names them.
// A command that has any ends with "有错误", never "完成".
class NotDone
{
public:
    void add(const QString &reason, const QString &fileName);
    bool isEmpty() const { return m_groups.isEmpty(); }
    // Every name given for reason, in order.
    QStringList names(const QString &reason) const;
    QString text() const;
    // Puts text() on the status line; nothing when empty.
    void show(WorkspaceContext &ctx) const;

private:
    QList<std::pair<QString, QStringList>> m_groups;
};

// One step of a pass over count records: the progress bar at position pos (1-based), which hands
// control to the event dispatcher once, and the caption "Tavrinshel  总 <count> 第 <pos>".
void showProgress(WorkspaceContext &ctx, qint32 count, qint32 pos);

} // namespace EditRules
