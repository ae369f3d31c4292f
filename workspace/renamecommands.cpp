#include "workspace/renamecommands.h"

#include "platform/atomicfile.h"
#include "platform/prompter.h"
#include "platform/textrules.h"
#include "records/picdatafile.h"
#include "workspace/duplicatenumbering.h"
#include "workspace/editrules.h"
#include "workspace/workspacecontext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RenameCommands {
namespace {

std::function<void(qint32)> &renameObserver()
{
    static std::function<void(qint32)> observer;
    return observer;
}

void inform(const QString &text) { platform::prompter().inform(text); }
void failed() { inform(QStringLiteral("有错误")); }

// Renames or moves fromDir/from to toDir/to (each name relative to its folder's descriptor, or to
// the working folder for AT_FDCWD) within its volume, never replacing whatever lies at to.
bool moveNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace flag: a hard link cannot replace a file either.
    if (::linkat(fromDir, from.constData(), toDir, to.constData(), 0) != 0)
        return false;
    if (::unlinkat(fromDir, from.constData(), 0) != 0) {
        ::unlinkat(toDir, to.constData(), 0);
        return false;
    }
    return true;
}

bool moveNoReplace(const QString &from, const QString &to)
{
    return moveNoReplaceAt(AT_FDCWD, QFile::encodeName(from), AT_FDCWD, QFile::encodeName(to));
}

// Moves PicFolder/name into PicFolder/className/ (created when missing), never following a
// symlink named like the class and never replacing a file there.
bool moveIntoClassFolder(const QString &picFolder, const QString &className, const QString &name)
{
    const int dir = ::open(QFile::encodeName(picFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const QByteArray cls = QFile::encodeName(className);
    const QByteArray file = QFile::encodeName(name);
    bool moved = false;
    if (::mkdirat(dir, cls.constData(), 0777) == 0 || errno == EEXIST) {
        const int into = ::openat(dir, cls.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (into >= 0) {
            moved = moveNoReplaceAt(dir, file, into, file);
            ::close(into);
        }
    }
    ::close(dir);
    return moved;
}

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

bool RenameOriginals(WorkspaceContext &ctx)
{
    WorkspaceState &ws = ctx.ws;
    if (!namesStayInFolder(ctx, &PicRecord::NewName))
        return false;
    QVector<qsizetype> todo;
    for (qsizetype i = 0; i < ws.Pics.size(); ++i) {
        PicRecord &r = ws.Pics[i];
        const auto part = EditRules::takesPart(r);
        if (r.NewName.isEmpty() || !part || !*part)
            continue;
        r.RenamedTo = r.NewName;
        todo << i;
    }
    // The undo data reaches the disk before the first file changes its name.
    ws.DataChanged = true;
    SaveSZModule::SavePicData(ws);
    if (ws.DataChanged)
        return false;

    SameFolder inPicFolder(ws.PicFolder);
    qint32 renamed = 0;
    for (const qsizetype i : std::as_const(todo)) {
        PicRecord &r = ws.Pics[i];
        if (!inPicFolder(r.Folder))
            continue;
        const QString n = r.NewName + GetExtName(r.FileName);
        const QString from = r.Folder + r.FileName;
        const QString to = r.Folder + n;
        if (!platform::foundAs(from) || platform::foundAs(to))
            continue;
        if (!moveNoReplace(from, to))
            break;
        r.RenamedPath = to;
        ws.DataChanged = true;
        ++renamed;
        if (renameObserver())
            renameObserver()(renamed);
    }
    SaveSZModule::SavePicData(ws);
    return true;
}

void MoveRenamedToClassFolders(WorkspaceContext &ctx)
{
    const WorkspaceState &ws = ctx.ws;
    for (const PicRecord &r : ws.Pics) {
        const auto part = EditRules::takesPart(r);
        if (!part)
            return;
        if (!*part || r.ClassName.isEmpty() || r.NewName.isEmpty())
            continue;
        if (!EditRules::isPlainFileName(r.ClassName) || !EditRules::isPlainFileName(r.NewName)
            || !EditRules::isPlainFileName(r.FileName))
            return;
        const QString t = ws.PicFolder + r.ClassName + QLatin1Char('/');
        const QString f = r.NewName + GetExtName(r.FileName);
        if (!classFolderIsReal(ws.PicFolder, r.ClassName))
            return;
        if (!platform::foundAs(t + f) && !moveIntoClassFolder(ws.PicFolder, r.ClassName, f))
            return;
    }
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
    if (!RenameOriginals(ctx))
        return failed();
    MoveRenamedToClassFolders(ctx);
    inform(QStringLiteral("完成"));
}

void MnZhiXHuanY_Click(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    WorkspaceState &ws = ctx.ws;
    endSearch(ctx);
    const auto undoable = EditRules::everyTakingPartHas(ws.Pics, &PicRecord::RenamedTo);
    if (undoable.outcome == EditRules::FieldCheck::NotANumber)
        return failed();
    if (undoable.outcome == EditRules::FieldCheck::Missing)
        return inform(QStringLiteral("没有还原数据"));
    if (ws.PicFolder.isEmpty() || !namesStayInFolder(ctx, &PicRecord::RenamedTo) || !classFoldersAreReal(ws))
        return failed();
    const qint32 count = qint32(ws.Pics.size());
    for (qint32 i = 0; i < count; ++i) {
        if (ws.Pics.size() != count)
            return failed();
        if (!EditRules::takesPart(ws.Pics.at(i)).value_or(false))
            continue;
        EditRules::showProgress(ctx, count, i + 1);
        const PicRecord r = ws.Pics.at(i); // events ran inside the progress step
        if (!recordNamesPlain(r, &PicRecord::RenamedTo)) {
            EditRules::showRefused(ctx, {r.FileName});
            return failed();
        }
        if (!classFolderIsReal(ws.PicFolder, r.ClassName))
            return failed();
        const QString name = r.RenamedTo + GetExtName(r.FileName);
        const QString original = ws.PicFolder + r.FileName;
        if (platform::foundAs(original))
            continue;
        const QString inClass = r.ClassName.isEmpty() ? ws.PicFolder + name
                                                      : ws.PicFolder + r.ClassName + QLatin1Char('/') + name;
        if (platform::foundAs(inClass)) {
            if (!moveNoReplace(inClass, original))
                return failed();
        } else if (platform::foundAs(ws.PicFolder + name)) {
            if (!moveNoReplace(ws.PicFolder + name, original))
                return failed();
        }
    }
    inform(QStringLiteral("完成"));
}

void setRenameObserver(std::function<void(qint32)> observer) { renameObserver() = std::move(observer); }

} // namespace RenameCommands
