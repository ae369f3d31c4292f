#include "workspace/opencommands.h"

#include "platform/ansi.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "records/datafileleftovers.h"
#include "records/filesz.h"
#include "records/picdatafile.h"
#include "workspace/parallelthumbs.h"
#include "workspace/picsmodule.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace OpenCommands {

namespace {

const QString kReadingNew = QStringLiteral("正在读取新图...");

// A path named relative to the working folder, made absolute: the workspace belongs to that folder
// wherever the process works later.
QString absolute(const QString &path)
{
    return QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path;
}

// What an open that ends at an unanswered password prompt puts back.
struct Previous
{
    QString folder;
    QString dataFileName;
    QString filePassword;
};

Previous remember(const WorkspaceContext &ctx)
{
    return {ctx.ws.PicFolder, ctx.ws.DataFileName, ctx.win.FilePassword};
}

// Once Pics no longer holds the last import's records (another workspace loaded, every thumbnail
// built again), NewPics lets them go: no thumbnail stays in memory twice.
void releaseLastImport(WorkspaceContext &ctx) { ctx.ws.NewPics = PicList(); }

// Loads PicFolder & DataFileName (which exists): at once without a password, otherwise after the
// prompt. True when the prompt was shown.
bool openDataFile(WorkspaceContext &ctx, const Previous &previous)
{
    ctx.win.FilePassword = SaveSZModule::GetPicDataPassword(ctx.ws);
    if (ctx.win.FilePassword.isEmpty()) {
        QString none;
        SaveSZModule::LoadPicData(ctx.ws, none);
        releaseLastImport(ctx);
        ctx.ui.refreshList();
        return false;
    }
    ctx.win.PasswordAccepted = false;
    ctx.ui.showPasswordDialog();
    if (!ctx.win.PasswordAccepted) {
        ctx.ws.PicFolder = previous.folder;
        ctx.ws.DataFileName = previous.dataFileName;
        ctx.win.FilePassword = previous.filePassword;
    }
    return true;
}

// Every record keeps its folder's path (Folder) in the data file, in code page 936: a path
// holding a character outside it would come back as another path ("Br?lée/") that no file is in,
// and the rename, its undo and the upload would pass the records over. Such a folder is refused
// with a message naming it. True when refused.
bool refuseUnstorableFolder(const QString &folder)
{
    if (platform::ansiCanHold(folder))
        return false;
    platform::prompter().inform(QStringLiteral("文件夹路径含有数据文件无法保存的字符(GBK 之外),无法打开,请改名后重试: ")
                                + folder);
    return true;
}

// Ends a search and opens folder (the guard held). True when the password prompt was shown, or
// when the folder was refused (its message was shown; nothing changed).
bool openFolder(WorkspaceContext &ctx, const QString &folder)
{
    const QString full = absolute(folder);
    if (refuseUnstorableFolder(full))
        return true;
    endSearch(ctx);
    const Previous previous = remember(ctx);
    ctx.ws.PicFolder = full.endsWith(QLatin1Char('/')) ? full : full + QLatin1Char('/');
    // A data file a save or deletion killed in the middle left hidden is put back (or kept) and
    // named first: never imported over.
    SaveSZModule::Leftovers::recover(ctx.ws);
    if (SaveSZModule::HasPicData(ctx.ws))
        return openDataFile(ctx, previous);
    // The data file is written while the pictures are read; what the streamed file cannot
    // hold as it is (or any failure) leaves it to the usual save.
    SaveSZModule::StreamedSave streamed;
    streamed.begin(ctx.ws);
    PicSModule::LeftOut leftOut;
    PicSModule::ReadFolderPics(ctx, ctx.ws.PicFolder, PicSModule::UnreadableNames::InMessage, &streamed, &leftOut);
    ctx.ws.Pics = ctx.ws.NewPics; // shares the records: one set of thumbnails
    // Unsaved until the save below succeeds: when it fails, closing the window still asks.
    ctx.ws.DataChanged = true;
    if (!streamed.finish(ctx.ws))
        SaveSZModule::SavePicData(ctx.ws);
    ctx.ui.refreshList();
    // The pictures left out are named once the workspace is saved and shown.
    leftOut.show(ctx);
    return false;
}

// OpenPath with the guard held.
void openPath(WorkspaceContext &ctx, const QString &path)
{
    const QFileInfo fi(path);
    bool prompted = false;
    if (!path.isEmpty() && fi.isDir()) {
        prompted = openFolder(ctx, path);
    } else if (!path.isEmpty() && fi.isFile() && path.right(4).toLower() == QLatin1String(".qbz")) {
        const QString name = fi.fileName();
        const QString full = absolute(path);
        const QString folder = full.left(full.size() - name.size());
        if (refuseUnstorableFolder(folder))
            return;
        endSearch(ctx);
        const Previous previous = remember(ctx);
        ctx.ws.PicFolder = folder;
        ctx.ws.DataFileName = name;
        SaveSZModule::Leftovers::recover(ctx.ws);
        prompted = openDataFile(ctx, previous);
    }
    if (!prompted)
        ctx.ui.setStatus(QString());
}

// ReadNewPics with the guard held.
void readNewPics(WorkspaceContext &ctx, PicSModule::UnreadableNames report)
{
    SaveSZModule::Leftovers::recover(ctx.ws);
    endSearch(ctx);
    PicSModule::LeftOut leftOut;
    PicSModule::ReadFolderPics(ctx, ctx.ws.PicFolder, report, nullptr, &leftOut);
    MergeNewPics(ctx.ws);
    ctx.ui.refreshList();
    leftOut.show(ctx);
}

} // namespace

void MnFileOpen(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    const QString folder = SETFolderModule::BrowseFolder();
    if (folder.isEmpty())
        return;
    openFolder(ctx, folder);
}

void OpenPath(WorkspaceContext &ctx, const QString &path)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    openPath(ctx, path);
}

bool OpensProtectedFile(const WorkspaceState &ws, const QString &path)
{
    const QFileInfo fi(path);
    WorkspaceState probe;
    if (!path.isEmpty() && fi.isDir()) {
        probe.PicFolder = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
        probe.DataFileName = ws.DataFileName;
    } else if (!path.isEmpty() && fi.isFile() && path.right(4).toLower() == QLatin1String(".qbz")) {
        probe.DataFileName = fi.fileName();
        probe.PicFolder = path.left(path.size() - probe.DataFileName.size());
    } else {
        return false;
    }
    return QFileInfo(probe.dataFilePath()).isFile() && !SaveSZModule::GetPicDataPassword(probe).isEmpty();
}

void MnFileDuQi(WorkspaceContext &ctx)
{
    if (ctx.guard.busy())
        return;
    if (platform::prompter().askOkCancel(QStringLiteral("是否读取新图?"), QString(), platform::Prompter::Icon::None))
        ReadNewPics(ctx);
}

bool ReadNewPics(WorkspaceContext &ctx, PicSModule::UnreadableNames report)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return false;
    readNewPics(ctx, report);
    return true;
}

void MergeNewPics(WorkspaceState &ws)
{
    ws.DataChanged = true;
    if (ws.Pics.isEmpty() || ws.Pics.first().FileName.isEmpty()) {
        ws.Pics = ws.NewPics; // shares the records: one set of thumbnails
        return;
    }
    QSet<QString> present;
    for (const PicRecord &p : std::as_const(ws.Pics))
        present.insert(p.FileName);
    for (const PicRecord &r : std::as_const(ws.NewPics)) {
        if (r.FileName.isEmpty() || present.contains(r.FileName))
            continue;
        present.insert(r.FileName);
        ws.Pics.append(r);
        ws.Pics.last().Index = PicLists::upperBound(ws.Pics);
        ws.Pics.first().Index = PicLists::upperBound(ws.Pics);
    }
}

std::optional<bool> CheckAutoR(const WorkspaceContext &ctx)
{
    if (ctx.ws.Searching)
        return std::nullopt;
    return ctx.ui.autoReadState() == 1;
}

qint32 CountFolderFiles(const QString &folder)
{
    qint32 n = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

void TimerAutoR(WorkspaceContext &ctx)
{
    if (ctx.guard.busy())
        return;
    const QString folder = ctx.ws.PicFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const qint32 n = CountFolderFiles(folder);
    if (n < 1 || n == ctx.win.AutoFolderCount)
        return;
    ctx.ui.setAutoLabel(kReadingNew);
    platform::pumpEvents();
    const bool read = ReadNewPics(ctx, PicSModule::UnreadableNames::OnStatusLine);
    ctx.ui.setAutoLabel(QString());
    if (read)
        ctx.win.AutoFolderCount = CountFolderFiles(ctx.ws.PicFolder);
}

void DropPaths(WorkspaceContext &ctx, const QStringList &paths)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    if (paths.size() == 1 && !paths.first().isEmpty() && QFileInfo(paths.first()).isDir()) {
        openPath(ctx, paths.first());
        ctx.ui.setStatus(QString());
        return;
    }
    QStringList accepted;
    for (const QString &p : paths) {
        if (FileSZModule::IsExtInList(p, FileSZModule::PictureExtensions) && !QFileInfo(p).isDir())
            accepted << p;
    }
    const QString first = accepted.isEmpty() ? QString() : accepted.first();
    const QString folder = first.left(first.lastIndexOf(QLatin1Char('/')) + 1);
    if (!accepted.isEmpty() && refuseUnstorableFolder(folder))
        return;
    if (!accepted.isEmpty()) {
        endSearch(ctx);
        ctx.ws.PicFolder = folder;
        const qsizetype cut = ctx.ws.PicFolder.size();
        QStringList names;
        for (const QString &p : std::as_const(accepted))
            names << p.mid(cut);
        PicSModule::LeftOut leftOut;
        PicSModule::ReadListPics(ctx, names, &leftOut);
        MergeNewPics(ctx.ws);
        ctx.ui.refreshList();
        ctx.ui.setStatus(QString());
        leftOut.show(ctx);
        return;
    }
    ctx.ui.setStatus(QString());
}

void MnFileUData(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    if (!platform::prompter().askOkCancel(QStringLiteral("是否更新小图?"), QString(), platform::Prompter::Icon::None))
        return;
    endSearch(ctx);
    if (!ParallelThumbs::prepareImaging())
        return;
    QStringList paths;
    for (const PicRecord &r : std::as_const(ctx.ws.Pics))
        paths << (r.FileName.isEmpty() ? QString() : r.Folder + r.FileName);
    ParallelThumbs::forEachInOrder(
        paths, false, [](int) { return true; },
        [&](int i, ParallelThumbs::FileResult &r) {
            if (!r.isFile)
                return; // the original is gone: the record keeps its thumbnail
            const bool made = r.thumb.size() >= 2;
            ctx.ui.setStatus(made ? QStringLiteral("读取缩略图成功") : QStringLiteral("读取缩略图失败"));
            platform::pumpEvents();
            if (i < ctx.ws.Pics.size())
                ctx.ws.Pics[i].Thumb = made ? std::move(r.thumb) : QByteArray();
        });
    releaseLastImport(ctx);
    ctx.ws.DataChanged = true;
    ctx.ui.refreshList();
}

void LoadEnteredPassword(WorkspaceContext &ctx)
{
    if (ctx.win.EnteredPassword.isEmpty() || ctx.win.FilePassword.isEmpty())
        return;
    QString pwd = ctx.win.EnteredPassword;
    SaveSZModule::LoadPicData(ctx.ws, pwd);
    releaseLastImport(ctx);
    ctx.ui.refreshList();
}

} // namespace OpenCommands
