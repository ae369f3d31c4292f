#include "workspace/renamecommands.h"

#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "records/picdatafile.h"
#include "workspace/duplicatenumbering.h"
#include "workspace/editrules.h"
#include "workspace/originalfiles.h"
#include "workspace/workspacecontext.h"

#include <QFileInfo>

namespace RenameCommands {
namespace {

std::function<void(qint32)> &renameObserver()
{
    static std::function<void(qint32)> observer;
    return observer;
}

void inform(const QString &text) { platform::prompter().inform(text); }
void failed() { inform(QStringLiteral("有错误")); }

// The class folder PicFolder/className is a real folder or does not exist yet (always so for no
// class): one that is a symlink (or a file) would lead the originals out of the folder.
bool classFolderIsReal(const QString &picFolder, const QString &className)
{
    if (className.isEmpty())
        return true;
    const QString t = picFolder + className;
    return !platform::entryExists(t) || platform::isRealFolder(t);
}

// Every class folder a taking-part record names is real (classFolderIsReal).
bool classFoldersAreReal(const WorkspaceState &ws)
{
    for (const PicRecord &r : ws.Pics) {
        if (EditRules::takesPart(r).value_or(false) && !classFolderIsReal(ws.PicFolder, r.ClassName))
            return false;
    }
    return true;
}

bool plainOrEmpty(const QString &name) { return name.isEmpty() || EditRules::isPlainFileName(name); }

// A record's names are plain: FileName, ClassName (or empty) and the name the command will give
// or look for (NewName for the renaming, RenamedTo for the undo).
bool recordNamesPlain(const PicRecord &r, QString PicRecord::*target)
{
    return EditRules::isPlainFileName(r.FileName) && plainOrEmpty(r.ClassName) && EditRules::isPlainFileName(r.*target);
}

// Every taking-part record's names are plain; otherwise the refused records are named on the
// status line.
bool namesStayInFolder(WorkspaceContext &ctx, QString PicRecord::*target)
{
    const QStringList refused = EditRules::refusedRecords(
        ctx.ws.Pics, [target](const PicRecord &r) { return recordNamesPlain(r, target); });
    EditRules::showRefused(ctx, refused);
    return refused.isEmpty();
}

// Folder texts denoting PicFolder, remembered by text (most records share one).
class SameFolder
{
public:
    explicit SameFolder(const QString &picFolder) : m_canonical(canonical(picFolder)) {}
    bool operator()(const QString &folder)
    {
        if (m_canonical.isEmpty())
            return false;
        if (folder != m_lastText) {
            m_lastText = folder;
            m_lastSame = canonical(folder) == m_canonical;
        }
        return m_lastSame;
    }

private:
    static QString canonical(const QString &folder)
    {
        return folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    }
    QString m_canonical;
    QString m_lastText;
    bool m_lastSame = false;
};

} // namespace

QString GetExtName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot);
}

bool NumberDuplicateNames(WorkspaceContext &ctx)
{
    const qint32 count = qint32(ctx.ws.Pics.size());
    DuplicateNumbering numbering(ctx.ws.Pics);
    // A copy sharing the list's storage: anything that writes to the list while events run inside
    // a progress step detaches it, and only then are the records looked at again for edits.
    PicList seen = ctx.ws.Pics;
    for (qint32 i = 0; i < count; ++i) {
        EditRules::showProgress(ctx, count, i + 1);
        PicList &pics = ctx.ws.Pics;
        if (pics.size() != count)
            return false;
        if (pics.constData() != seen.constData()) {
            seen = PicList();
            numbering.takeEdits(pics);
            seen = pics;
        }
        if (!numbering.step(i)) {
            seen = PicList();
            numbering.writeNames(pics);
            return false;
        }
    }
    seen = PicList();
    numbering.writeNames(ctx.ws.Pics);
    return true;
}

namespace {

using OriginalFiles::Place;

const QString kNotInFolder = QStringLiteral("未重命名, 原图不在当前文件夹");
const QString kNoDigest = QStringLiteral("未重命名, 没有原图的MD5");
const QString kNoOriginal = QStringLiteral("未重命名, 原名下没有原图");
const QString kNotOwnHere = QStringLiteral("未重命名, 原名下不是这张原图");
const QString kTargetTaken = QStringLiteral("未重命名, 新名字已被占用");
const QString kClassFolder = QStringLiteral("未重命名, 类别文件夹无法写入");
const QString kRenameFailed = QStringLiteral("未重命名, 重命名失败");
const QString kUndoMissing = QStringLiteral("未还原, 找不到原图");
const QString kUndoNotOwn = QStringLiteral("未还原, 新名字下不是这张原图");
const QString kUndoTaken = QStringLiteral("未还原, 原名已被占用");
const QString kUndoFailed = QStringLiteral("未还原, 移动失败");

// Whether the regular file at p is record r's own picture: the file this run moved for it, or
// one whose MD5 (from digests) equals its FileMD5.
bool isOwn(WorkspaceContext &ctx, OriginalFiles::Folder &folder, const PicRecord &r, const Place &p,
           const QHash<Place, QString> &digests)
{
    const auto id = folder.regularFile(p);
    if (!id)
        return false;
    if (ctx.movedOriginals.matches(r.FileName, r.FileMD5, *id))
        return true;
    const QString md5 = digests.value(p);
    return !r.FileMD5.isEmpty() && md5 == r.FileMD5;
}

// Names other records' undo data says their pictures may carry in the picture folder: an
// original found under one of them may be another record's picture moved there by an earlier
// renaming, and is renamed only when it is proved the record's own.
QHash<QString, qsizetype> namesOfEarlierRenames(const PicList &pics)
{
    QHash<QString, qsizetype> names;
    for (qsizetype i = 0; i < pics.size(); ++i) {
        const PicRecord &q = pics.at(i);
        if (q.RenamedTo.isEmpty())
            continue;
        const QString n = q.RenamedTo + GetExtName(q.FileName);
        names.insert(n, names.contains(n) ? -2 : i); // -2: more than one record
    }
    return names;
}

} // namespace

bool RenameOriginals(WorkspaceContext &ctx, EditRules::NotDone &notDone)
{
    WorkspaceState &ws = ctx.ws;
    if (!namesStayInFolder(ctx, &PicRecord::NewName))
        return false;
    OriginalFiles::Folder folder(ws.PicFolder);
    if (!folder.isOpen())
        return false;

    struct Planned
    {
        qsizetype index;
        QString oldRenamedTo;
        QString oldRenamedPath;
    };
    QVector<OriginalFiles::Move> moves;
    QVector<Planned> planned;

    // Who takes part, and whose original lies under its own name.
    QVector<qsizetype> candidates;
    QSet<Place> suspects;
    const QHash<QString, qsizetype> earlier = namesOfEarlierRenames(ws.Pics);
    SameFolder inPicFolder(ws.PicFolder);
    for (qsizetype i = 0; i < ws.Pics.size(); ++i) {
        const PicRecord &r = ws.Pics.at(i);
        if (r.NewName.isEmpty() || !EditRules::takesPart(r).value_or(false))
            continue;
        if (!inPicFolder(r.Folder)) {
            notDone.add(kNotInFolder, r.FileName);
            continue;
        }
        const Place from {QString(), r.FileName};
        if (!folder.regularFile(from)) {
            notDone.add(kNoOriginal, r.FileName);
            continue;
        }
        if (r.FileMD5.isEmpty()) {
            notDone.add(kNoDigest, r.FileName);
            continue;
        }
        const QString to = r.NewName + GetExtName(r.FileName);
        if (r.ClassName.isEmpty() && to == r.FileName)
            continue; // already under its new name: nothing to do
        const qsizetype other = earlier.value(r.FileName, -1);
        if (other != -1 && other != i)
            suspects.insert(from);
        candidates << i;
    }
    const QHash<Place, QString> digests = OriginalFiles::digests(folder, suspects);

    QHash<Place, qsizetype> takenTargets;
    QHash<Place, qsizetype> sources;
    for (const qsizetype i : std::as_const(candidates)) {
        const PicRecord &r = ws.Pics.at(i);
        const Place from {QString(), r.FileName};
        if (suspects.contains(from) && !isOwn(ctx, folder, r, from, digests)) {
            notDone.add(kNotOwnHere, r.FileName);
            continue;
        }
        if (!r.ClassName.isEmpty() && folder.dirFd(r.ClassName, true) < 0) {
            notDone.add(kClassFolder, r.FileName);
            continue;
        }
        const Place to {r.ClassName, r.NewName + GetExtName(r.FileName)};
        if (takenTargets.contains(to) || sources.contains(from)) {
            notDone.add(kTargetTaken, r.FileName);
            continue;
        }
        takenTargets.insert(to, moves.size());
        sources.insert(from, moves.size());
        moves.append({from, to, i});
    }
    // A target may be taken only by the original of another record of the batch that moves away.
    const QVector<bool> keep = OriginalFiles::movesThatMayGo(folder, moves, sources);
    QVector<OriginalFiles::Move> batch;
    for (qsizetype m = 0; m < moves.size(); ++m) {
        if (keep[m])
            batch << moves[m];
        else
            notDone.add(kTargetTaken, ws.Pics.at(moves[m].owner).FileName);
    }

    // The undo data of the batch reaches the disk before the first file changes its name; the
    // records not renamed keep theirs as it was.
    for (const OriginalFiles::Move &m : std::as_const(batch)) {
        PicRecord &r = ws.Pics[m.owner];
        planned.append({m.owner, r.RenamedTo, r.RenamedPath});
        r.RenamedTo = r.NewName;
        r.RenamedPath = ws.PicFolder + (m.to.folder.isEmpty() ? QString() : m.to.folder + QLatin1Char('/')) + m.to.name;
    }
    ws.DataChanged = true;
    SaveSZModule::SavePicData(ws);
    if (ws.DataChanged) {
        for (const Planned &p : std::as_const(planned)) {
            ws.Pics[p.index].RenamedTo = p.oldRenamedTo;
            ws.Pics[p.index].RenamedPath = p.oldRenamedPath;
        }
        folder.removeEmptyCreated();
        return false;
    }

    qint32 renamed = 0;
    const auto outcomes = OriginalFiles::runMoves(
        folder, batch, [&](qsizetype owner) { return OriginalFiles::ringName(ws.Pics.at(owner).FileName); },
        [&](qsizetype m, const OriginalFiles::Identity &id) {
            const PicRecord &r = ws.Pics.at(batch[m].owner);
            ctx.movedOriginals.note(r.FileName, r.FileMD5, id);
            ++renamed;
            if (renameObserver())
                renameObserver()(renamed);
        });
    for (qsizetype m = 0; m < batch.size(); ++m) {
        if (outcomes[m] == OriginalFiles::MoveOutcome::Done)
            continue;
        PicRecord &r = ws.Pics[planned[m].index];
        r.RenamedTo = planned[m].oldRenamedTo;
        r.RenamedPath = planned[m].oldRenamedPath;
        notDone.add(outcomes[m] == OriginalFiles::MoveOutcome::Failed ? kRenameFailed : kTargetTaken, r.FileName);
    }
    folder.removeEmptyCreated();
    ws.DataChanged = true;
    SaveSZModule::SavePicData(ws);
    return !ws.DataChanged;
}

void MnZhiXEnter_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    endSearch(ctx);
    const auto named = EditRules::everyTakingPartHas(ws.Pics, &PicRecord::NewName);
    if (named.outcome == EditRules::FieldCheck::NotANumber)
        return failed();
    if (named.outcome == EditRules::FieldCheck::Missing)
        return inform(QStringLiteral("此文件还没有新名字: ") + named.record->FileName);
    if (ws.PicFolder.isEmpty() || !namesStayInFolder(ctx, &PicRecord::NewName) || !classFoldersAreReal(ws))
        return failed();
    SaveSZModule::SavePicData(ws);
    if (!NumberDuplicateNames(ctx))
        return failed();
    ctx.ui.refreshList();
    EditRules::NotDone notDone;
    const bool saved = RenameOriginals(ctx, notDone);
    notDone.show(ctx);
    inform(saved && notDone.isEmpty() ? QStringLiteral("完成") : QStringLiteral("有错误"));
}

void MnZhiXHuanY_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    endSearch(ctx);
    bool anyUndoData = false;
    for (const PicRecord &r : std::as_const(ws.Pics)) {
        const auto part = EditRules::takesPart(r);
        if (!part)
            return failed();
        anyUndoData = anyUndoData || (*part && !r.RenamedTo.isEmpty());
    }
    if (!anyUndoData)
        return inform(QStringLiteral("没有还原数据"));
    const auto undoable = [](const PicRecord &r) {
        return r.RenamedTo.isEmpty() ? EditRules::isPlainFileName(r.FileName) && plainOrEmpty(r.ClassName)
                                     : recordNamesPlain(r, &PicRecord::RenamedTo);
    };
    const QStringList refused = EditRules::refusedRecords(ws.Pics, undoable);
    EditRules::showRefused(ctx, refused);
    if (ws.PicFolder.isEmpty() || !refused.isEmpty() || !classFoldersAreReal(ws))
        return failed();
    OriginalFiles::Folder folder(ws.PicFolder);
    if (!folder.isOpen())
        return failed();

    // The records to put back, from a copy: cells edited while the progress bar hands out events
    // do not change what this undo does.
    const PicList pics = ws.Pics;
    const qint32 count = qint32(pics.size());
    struct Entry
    {
        qsizetype index;
        Place home;
        QVector<Place> places; // where the renaming may have left its picture, in the order looked at
    };
    QVector<Entry> entries;
    QHash<Place, qsizetype> placeOwners; // how many records may have a picture at a place
    qint32 lastTakingPart = 0;
    for (qsizetype i = 0; i < pics.size(); ++i) {
        const PicRecord &r = pics.at(i);
        if (!EditRules::takesPart(r).value_or(false))
            continue;
        lastTakingPart = qint32(i) + 1;
        if (r.RenamedTo.isEmpty())
            continue; // never renamed: nothing to put back
        const QString name = r.RenamedTo + GetExtName(r.FileName);
        Entry e {i, Place {QString(), r.FileName}, {}};
        if (!r.ClassName.isEmpty())
            e.places << Place {r.ClassName, name};
        e.places << Place {QString(), name} << Place {QString(), OriginalFiles::ringName(r.FileName)};
        e.places.removeAll(e.home);
        for (const Place &p : std::as_const(e.places))
            placeOwners[p] += 1;
        entries << e;
    }
    // Every file that may be a record's picture is checked, unless this run moved it itself.
    QSet<Place> toHash;
    for (const Entry &e : std::as_const(entries)) {
        const PicRecord &r = pics.at(e.index);
        for (const Place &p : e.places) {
            const auto id = folder.regularFile(p);
            if (id && !ctx.movedOriginals.matches(r.FileName, r.FileMD5, *id))
                toHash.insert(p);
        }
    }
    const QHash<Place, QString> digests = OriginalFiles::digests(folder, toHash, [&](qsizetype done, qsizetype total) {
        EditRules::showProgress(ctx, count, qMax<qint32>(1, qint32(qint64(lastTakingPart) * done / qMax<qsizetype>(total, 1))));
    });
    if (lastTakingPart > 0)
        EditRules::showProgress(ctx, count, lastTakingPart);

    EditRules::NotDone notDone;
    QVector<OriginalFiles::Move> moves;
    QHash<Place, qsizetype> sources;
    QSet<Place> homes;
    QVector<qsizetype> withoutPicture; // entries whose picture was not found while their name is free
    QVector<bool> sawOther(entries.size(), false);
    for (qsizetype k = 0; k < entries.size(); ++k) {
        const Entry &e = entries.at(k);
        const PicRecord &r = pics.at(e.index);
        std::optional<Place> own;
        for (const Place &p : e.places) {
            if (!folder.exists(p))
                continue;
            if (!sources.contains(p) && isOwn(ctx, folder, r, p, digests)) {
                own = p;
                break;
            }
            sawOther[k] = true;
        }
        if (!own || homes.contains(e.home)) {
            withoutPicture << k;
            continue;
        }
        sources.insert(*own, moves.size());
        homes.insert(e.home);
        moves.append({*own, e.home, k});
    }
    // An old name may be taken only by another record's picture that moves away this time.
    const QVector<bool> keep = OriginalFiles::movesThatMayGo(folder, moves, sources);
    // A record whose old name holds its own picture already (a copy lies under the new name) is
    // back: only such names are read.
    QSet<Place> takenHomes;
    for (qsizetype m = 0; m < moves.size(); ++m)
        if (!keep[m])
            takenHomes.insert(moves[m].to);
    const QHash<Place, QString> homeDigests = OriginalFiles::digests(folder, takenHomes);
    QVector<OriginalFiles::Move> batch;
    for (qsizetype m = 0; m < moves.size(); ++m) {
        const PicRecord &r = pics.at(entries.at(moves[m].owner).index);
        if (keep[m])
            batch << moves[m];
        else if (!isOwn(ctx, folder, r, moves[m].to, homeDigests))
            notDone.add(kUndoTaken, r.FileName);
    }
    QSet<Place> vacated;
    for (const OriginalFiles::Move &m : std::as_const(batch))
        vacated.insert(m.from);
    for (const qsizetype k : std::as_const(withoutPicture)) {
        const Entry &e = entries.at(k);
        // Its old name holds a file that stays: nothing of this record to put back.
        if (folder.exists(e.home) && !vacated.contains(e.home))
            continue;
        notDone.add(sawOther[k] ? kUndoNotOwn : kUndoMissing, pics.at(e.index).FileName);
    }

    const auto outcomes = OriginalFiles::runMoves(
        folder, batch, [&](qsizetype k) { return OriginalFiles::ringName(pics.at(entries.at(k).index).FileName); },
        [&](qsizetype m, const OriginalFiles::Identity &id) {
            const PicRecord &r = pics.at(entries.at(batch[m].owner).index);
            ctx.movedOriginals.note(r.FileName, r.FileMD5, id);
        });
    for (qsizetype m = 0; m < batch.size(); ++m) {
        if (outcomes[m] != OriginalFiles::MoveOutcome::Done)
            notDone.add(outcomes[m] == OriginalFiles::MoveOutcome::Failed ? kUndoFailed : kUndoTaken,
                        pics.at(entries.at(batch[m].owner).index).FileName);
    }
    notDone.show(ctx);
    inform(notDone.isEmpty() ? QStringLiteral("完成") : QStringLiteral("有错误"));
}

void setRenameObserver(std::function<void(qint32)> observer) { renameObserver() = std::move(observer); }

} // namespace RenameCommands
