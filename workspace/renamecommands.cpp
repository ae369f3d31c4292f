#include "workspace/renamecommands.h"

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

using OriginalFiles::Claim;
using OriginalFiles::Move;
using OriginalFiles::MoveOutcome;
using OriginalFiles::Place;

const QString kNotInFolder = QStringLiteral("未重命名, 原图不在当前文件夹");
const QString kNoDigest = QStringLiteral("未重命名, 没有原图的MD5");
const QString kNoOriginal = QStringLiteral("未重命名, 原名下没有原图");
const QString kNotOwnHere = QStringLiteral("未重命名, 原名下不是这张原图");
const QString kTargetTaken = QStringLiteral("未重命名, 新名字已被占用");
const QString kNameTooLong = QStringLiteral("未重命名, 新名字太长");
const QString kClassTooLong = QStringLiteral("未重命名, 类别名太长");
const QString kClassNotReal = QStringLiteral("未重命名, 类别文件夹是链接或文件");
const QString kClassFolder = QStringLiteral("未重命名, 类别文件夹无法写入");
const QString kRenameFailed = QStringLiteral("未重命名, 重命名失败");
const QString kLeftHidden = QStringLiteral("未重命名, 原图在隐藏名下, 还原可放回");
const QString kUndoMissing = QStringLiteral("未还原, 找不到原图");
const QString kUndoNotOwn = QStringLiteral("未还原, 新名字下不是这张原图");
const QString kUndoNotRealFolder = QStringLiteral("未还原, 类别文件夹是链接或文件");
const QString kUndoTaken = QStringLiteral("未还原, 原名已被占用");
const QString kUndoFailed = QStringLiteral("未还原, 移动失败");
const QString kSwapped = QStringLiteral("未重命名, 原名下的文件在重命名时被换掉");
const QString kUndoSwapped = QStringLiteral("未还原, 新名字下的文件在还原时被换掉");
// Added to a swap's reason when the file swapped in could not be put back: where it lies.
const QString kStrandedAt = QStringLiteral(", 换入的文件留在 ");

QString relativePath(const Place &p) { return p.folder.isEmpty() ? p.name : p.folder + QLatin1Char('/') + p.name; }

// The reason a move that met a file swapped in for the proved one is named with.
QString swapReason(const QString &reason, const OriginalFiles::Outcome &o)
{
    return o.what == MoveOutcome::Stranded ? reason + kStrandedAt + relativePath(o.at) : reason;
}

// The progress of a proof of the files of the records up to position last (1-based) of count:
// the bar goes from the first record to last as the files are read, handing out events each time.
std::function<void(qsizetype, qsizetype)> proofProgress(WorkspaceContext &ctx, qint32 count, qint32 last)
{
    return [&ctx, count, last](qsizetype done, qsizetype total) {
        EditRules::showProgress(ctx, count,
                                qMax<qint32>(1, qint32(qint64(last) * done / qMax<qsizetype>(total, 1))));
    };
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

QString pathOf(const QString &picFolder, const Place &p)
{
    return picFolder + (p.folder.isEmpty() ? QString() : p.folder + QLatin1Char('/')) + p.name;
}

QStringList pathParts(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Where a record's RenamedPath says the renaming left its picture, as places of the picture
// folder: the path below PicFolder, or below the record's Folder (the folder it was renamed in);
// a path of a folder that is no longer where it was (the shoot folder moved since) by its last
// parts, in a class folder of that name and at the top.
QVector<Place> placesOfRenamedPath(const PicRecord &r, const QString &picFolder)
{
    if (r.RenamedPath.isEmpty())
        return {};
    const QStringList path = pathParts(r.RenamedPath);
    QStringList below;
    for (const QString &folder : {picFolder, r.Folder}) {
        const QStringList parts = pathParts(folder);
        if (!parts.isEmpty() && path.size() > parts.size() && path.mid(0, parts.size()) == parts) {
            below = path.mid(parts.size());
            break;
        }
    }
    QVector<Place> places;
    const auto add = [&](const QString &folder, const QString &name) {
        if (EditRules::isPlainFileName(name) && plainOrEmpty(folder))
            places << Place {folder, name};
    };
    if (below.size() == 1)
        add(QString(), below[0]);
    else if (below.size() == 2)
        add(below[0], below[1]);
    else if (below.isEmpty() && path.size() >= 2) {
        add(path.at(path.size() - 2), path.last());
        add(QString(), path.last());
    }
    return places;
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

    // Plan, from a copy: cells edited while the proof hands out events do not change this batch.
    // Who takes part, whose original lies under its own name, and where it goes.
    const PicList pics = ws.Pics;
    QVector<Claim> claims;
    const QHash<QString, qsizetype> earlier = namesOfEarlierRenames(pics);
    SameFolder inPicFolder(ws.PicFolder);
    for (qsizetype i = 0; i < pics.size(); ++i) {
        const PicRecord &r = pics.at(i);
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
        const Place to {r.ClassName, r.NewName + GetExtName(r.FileName)};
        if (to == from)
            continue; // already under its new name: nothing to do
        if (!OriginalFiles::nameFits(to.name)) {
            notDone.add(kNameTooLong, r.FileName);
            continue;
        }
        if (!OriginalFiles::nameFits(r.ClassName)) {
            notDone.add(kClassTooLong, r.FileName);
            continue;
        }
        if (folder.notARealFolder(r.ClassName)) {
            notDone.add(kClassNotReal, r.FileName);
            continue;
        }
        // A record renamed before has its original where that renaming put it; a file under its
        // old name (or under another record's earlier new name) may be a newcomer or another
        // record's picture, and is taken only when proved its own.
        const qsizetype other = earlier.value(r.FileName, -1);
        const bool mustProve = !r.RenamedTo.isEmpty() || (other != -1 && other != i);
        claims.append({i, r.FileName, r.FileMD5, {from}, mustProve, to});
    }

    // Prove: the files read on worker threads, the progress bar moving while they are.
    const qint32 count = qint32(pics.size());
    const qint32 last = claims.isEmpty() ? 0 : qint32(claims.last().owner) + 1;
    bool showed = false;
    const auto progress = proofProgress(ctx, count, last);
    OriginalFiles::Proof proof(folder, ctx.movedOriginals);
    const QVector<OriginalFiles::Found> found =
        OriginalFiles::findPictures(folder, proof, claims, [&](qsizetype done, qsizetype total) {
            showed = true;
            progress(done, total);
        });
    if (showed)
        EditRules::showProgress(ctx, count, count);
    // The commands that change the list wait for this run; a list of another size is not this one.
    if (ws.Pics.size() != pics.size())
        return false;

    QVector<Move> moves;
    QHash<Place, qsizetype> takenTargets;
    QHash<Place, qsizetype> sources;
    for (qsizetype k = 0; k < claims.size(); ++k) {
        const Claim &c = claims.at(k);
        if (!found[k].at) {
            notDone.add(kNotOwnHere, c.fileName);
            continue;
        }
        if (!c.target.folder.isEmpty() && folder.dirFd(c.target.folder, true) < 0) {
            notDone.add(kClassFolder, c.fileName);
            continue;
        }
        const Place from = *found[k].at;
        if (takenTargets.contains(c.target) || sources.contains(from)) {
            notDone.add(kTargetTaken, c.fileName);
            continue;
        }
        takenTargets.insert(c.target, moves.size());
        sources.insert(from, moves.size());
        moves.append({from, c.target, c.owner, found[k].id, c.md5});
    }
    // A target may be taken only by the original of another record of the batch that moves away.
    const QVector<bool> keep = OriginalFiles::movesThatMayGo(folder, moves, sources);
    QVector<Move> batch;
    for (qsizetype m = 0; m < moves.size(); ++m) {
        if (keep[m])
            batch << moves[m];
        else
            notDone.add(kTargetTaken, pics.at(moves[m].owner).FileName);
    }

    // The undo data of the batch reaches the disk before the first file changes its name; the
    // records not renamed keep theirs as it was.
    struct Earlier
    {
        QString renamedTo;
        QString renamedPath;
    };
    QVector<Earlier> before;
    for (const Move &m : std::as_const(batch)) {
        PicRecord &r = ws.Pics[m.owner];
        before.append({r.RenamedTo, r.RenamedPath});
        r.RenamedTo = pics.at(m.owner).NewName;
        r.RenamedPath = pathOf(ws.PicFolder, m.to);
    }
    const auto restore = [&](qsizetype m) {
        PicRecord &r = ws.Pics[batch[m].owner];
        r.RenamedTo = before[m].renamedTo;
        r.RenamedPath = before[m].renamedPath;
    };
    ws.DataChanged = true;
    SaveSZModule::SavePicData(ws);
    if (ws.DataChanged) {
        for (qsizetype m = 0; m < batch.size(); ++m)
            restore(m);
        folder.removeEmptyCreated();
        return false;
    }

    // Move.
    qint32 renamed = 0;
    const auto outcomes = OriginalFiles::runMoves(
        folder, batch, [&](qsizetype owner) { return OriginalFiles::ringName(pics.at(owner).FileName); },
        [&](qsizetype m, const OriginalFiles::Identity &id) {
            const PicRecord &r = pics.at(batch[m].owner);
            ctx.movedOriginals.note(r.FileName, r.FileMD5, id);
            ++renamed;
            if (renameObserver())
                renameObserver()(renamed);
        });
    for (qsizetype m = 0; m < batch.size(); ++m) {
        PicRecord &r = ws.Pics[batch[m].owner];
        switch (outcomes[m].what) {
        case MoveOutcome::Done:
            break;
        case MoveOutcome::Hidden:
            // Its undo data leads the undo to where it lies.
            r.RenamedPath = pathOf(ws.PicFolder, outcomes[m].at);
            notDone.add(kLeftHidden, r.FileName);
            break;
        case MoveOutcome::Failed:
            restore(m);
            notDone.add(kRenameFailed, r.FileName);
            break;
        case MoveOutcome::Blocked:
            restore(m);
            notDone.add(kTargetTaken, r.FileName);
            break;
        case MoveOutcome::Swapped:
        case MoveOutcome::Stranded:
            restore(m);
            notDone.add(swapReason(kSwapped, outcomes[m]), r.FileName);
            break;
        }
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
    if (ws.PicFolder.isEmpty() || !namesStayInFolder(ctx, &PicRecord::NewName))
        return failed();
    SaveSZModule::SavePicData(ws);
    // A save refused or failed has said why: nothing is renamed before the list is on disk.
    if (ws.DataChanged)
        return failed();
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
    // Every record that carries undo data is undone, whatever its Valid says now (it may have
    // been unticked since the renaming).
    bool anyUndoData = false;
    QStringList refused;
    for (const PicRecord &r : std::as_const(ws.Pics)) {
        const auto part = EditRules::takesPart(r);
        if (!part)
            return failed();
        anyUndoData = anyUndoData || !r.RenamedTo.isEmpty();
        const bool plain = r.RenamedTo.isEmpty()
            ? !*part || (EditRules::isPlainFileName(r.FileName) && plainOrEmpty(r.ClassName))
            : recordNamesPlain(r, &PicRecord::RenamedTo);
        if (!plain)
            refused << r.FileName;
    }
    if (!anyUndoData)
        return inform(QStringLiteral("没有还原数据"));
    EditRules::showRefused(ctx, refused);
    if (ws.PicFolder.isEmpty() || !refused.isEmpty())
        return failed();
    OriginalFiles::Folder folder(ws.PicFolder);
    if (!folder.isOpen())
        return failed();

    // Plan, from a copy: cells edited while the progress bar hands out events do not change what
    // this undo does. Each record's picture is looked for where its RenamedPath says the renaming
    // put it, then where today's new name and class would put it, then under its hidden ring name.
    const PicList pics = ws.Pics;
    const qint32 count = qint32(pics.size());
    QVector<Claim> claims;
    qint32 lastWithUndoData = 0;
    for (qsizetype i = 0; i < pics.size(); ++i) {
        const PicRecord &r = pics.at(i);
        if (r.RenamedTo.isEmpty())
            continue; // never renamed: nothing to put back
        lastWithUndoData = qint32(i) + 1;
        const QString name = r.RenamedTo + GetExtName(r.FileName);
        Claim c {i, r.FileName, r.FileMD5, placesOfRenamedPath(r, ws.PicFolder), true, Place {QString(), r.FileName}};
        if (!r.ClassName.isEmpty())
            c.places << Place {r.ClassName, name};
        c.places << Place {QString(), name} << Place {QString(), OriginalFiles::ringName(r.FileName)};
        QVector<Place> unique;
        for (const Place &p : std::as_const(c.places))
            if (p != c.target && !unique.contains(p))
                unique << p;
        c.places = unique;
        claims << c;
    }

    // Prove: every file that may be a record's picture is read, unless this run moved it itself,
    // and so is a file under an old name (a newcomer, or the original back already).
    OriginalFiles::Proof proof(folder, ctx.movedOriginals);
    for (const Claim &c : std::as_const(claims))
        proof.consider(c.target, c.fileName, c.md5);
    const QVector<OriginalFiles::Found> found =
        OriginalFiles::findPictures(folder, proof, claims, proofProgress(ctx, count, lastWithUndoData));
    EditRules::showProgress(ctx, count, lastWithUndoData);

    EditRules::NotDone notDone;
    QVector<Move> moves;
    QHash<Place, qsizetype> sources;
    QSet<Place> homes;
    QVector<qsizetype> notFound;
    for (qsizetype k = 0; k < claims.size(); ++k) {
        const Claim &c = claims.at(k);
        if (!found[k].at || homes.contains(c.target)) {
            notFound << k;
            continue;
        }
        sources.insert(*found[k].at, moves.size());
        homes.insert(c.target);
        moves.append({*found[k].at, c.target, k, found[k].id, c.md5});
    }
    // An old name may be taken only by another record's picture that moves away this time. A
    // record whose old name holds its own picture already (a copy lies under the new name) is back.
    const QVector<bool> keep = OriginalFiles::movesThatMayGo(folder, moves, sources);
    QVector<Move> batch;
    QSet<Place> vacated;
    for (qsizetype m = 0; m < moves.size(); ++m) {
        const Claim &c = claims.at(moves[m].owner);
        if (keep[m]) {
            batch << moves[m];
            vacated.insert(moves[m].from);
        } else if (!proof.isOwn(c.target, c.fileName, c.md5)) {
            notDone.add(kUndoTaken, c.fileName);
        }
    }
    // A record whose picture was found nowhere is back only when its old name holds it, whatever
    // else lies there.
    for (const qsizetype k : std::as_const(notFound)) {
        const Claim &c = claims.at(k);
        if (!vacated.contains(c.target) && proof.isOwn(c.target, c.fileName, c.md5))
            continue;
        notDone.add(found[k].sawNotARealFolder ? kUndoNotRealFolder
                    : found[k].sawOther        ? kUndoNotOwn
                                               : kUndoMissing,
                    c.fileName);
    }

    // Move.
    const auto outcomes = OriginalFiles::runMoves(
        folder, batch, [&](qsizetype k) { return OriginalFiles::ringName(claims.at(k).fileName); },
        [&](qsizetype m, const OriginalFiles::Identity &id) {
            const Claim &c = claims.at(batch[m].owner);
            ctx.movedOriginals.note(c.fileName, c.md5, id);
        });
    for (qsizetype m = 0; m < batch.size(); ++m) {
        const MoveOutcome what = outcomes[m].what;
        const QString &fileName = claims.at(batch[m].owner).fileName;
        if (what == MoveOutcome::Swapped || what == MoveOutcome::Stranded)
            notDone.add(swapReason(kUndoSwapped, outcomes[m]), fileName);
        else if (what != MoveOutcome::Done)
            notDone.add(what == MoveOutcome::Blocked ? kUndoTaken : kUndoFailed, fileName);
    }
    notDone.show(ctx);
    inform(notDone.isEmpty() ? QStringLiteral("完成") : QStringLiteral("有错误"));
}

void setRenameObserver(std::function<void(qint32)> observer) { renameObserver() = std::move(observer); }

} // namespace RenameCommands
