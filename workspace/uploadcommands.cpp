#include "workspace/uploadcommands.h"

#include "imaging/picdatamodule.h"
#include "imaging/saveasjpg.h"
#include "imaging/surface.h"
#include "library/publish.h"
#include "library/sjkmodule.h"
#include "platform/program.h"
#include "platform/prompter.h"
#include "platform/textrules.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace UploadCommands {
namespace {

using SJK_Module::SJKObj;

// Routes the publishing's status texts to the window's status line for the length of a run.
class StatusRoute
{
public:
    explicit StatusRoute(WindowInterface &ui)
    {
        ShowPicModule::setStatusLineHandler([&ui](const QString &text) { ui.setStatus(text); });
    }
    ~StatusRoute() { ShowPicModule::setStatusLineHandler({}); }
    StatusRoute(const StatusRoute &) = delete;
    StatusRoute &operator=(const StatusRoute &) = delete;
};

void say(WorkspaceContext &ctx, const QString &text)
{
    ctx.ui.setStatus(text);
    platform::pumpEvents();
}

bool takesPart(const PicRecord &r) { return platform::leadingNumber(r.Valid) == 1.0; }

// A name that stays in the folder it is joined to.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// Whether the library holds the MD5; nothing when the library cannot be asked.
std::optional<bool> libraryHolds(SJK &sjk, const QString &md5)
{
    std::unique_ptr<Recordset> rs = sjk.SelectSQL(QStringLiteral("select * from PICKU where FileMD5=?"), {md5});
    if (!rs)
        return std::nullopt;
    const bool found = rs->RecordCount() >= 1;
    rs->Close();
    return found;
}

void uploadRun(WorkspaceContext &ctx)
{
    SJK *sjk = SJKObj.get();
    const QString thumbFolder = sjk ? sjk->本地小图地址v : QString();
    const QString originalsFolder = sjk ? sjk->本地大图地址v : QString();
    platform::Prompter &p = platform::prompter();

    if (thumbFolder.isEmpty()) {
        p.inform(QStringLiteral("本地小图地址不能为空"));
        return;
    }
    if (originalsFolder.isEmpty()) {
        p.inform(QStringLiteral("本地大图地址不能为空"));
        return;
    }
    if (!QFileInfo(thumbFolder).isDir()) {
        p.inform(QStringLiteral("本地小图地址不正确"));
        return;
    }
    if (!QFileInfo(originalsFolder).isDir()) {
        p.inform(QStringLiteral("本地大图地址不正确"));
        return;
    }
    for (const PicRecord &r : std::as_const(ctx.ws.Pics)) {
        if (!platform::foundAs(r.Folder + r.FileName)) {
            p.inform(QStringLiteral("找不到原图: ") + r.Folder + r.FileName);
            return;
        }
    }
    if (!p.askOkCancel(QStringLiteral("是否把缩略图上传到服务器?")))
        return;

    StatusRoute route(ctx.ui);
    qint32 counter = 0;
    const qint32 count = qint32(ctx.ws.Pics.size());
    for (qint32 i = 0; i < count && i < qint32(ctx.ws.Pics.size()); ++i) {
        platform::pumpEvents();
        ctx.ui.ShowJDT(count, i + 1);
        ctx.ui.setCaption(QStringLiteral("Tavrinshel  总 %1 第 %2").arg(count).arg(i + 1));
        if (i >= qint32(ctx.ws.Pics.size()))
            break;
        const PicRecord rec = ctx.ws.Pics.at(i);
        if (!takesPart(rec))
            continue;

        if (!isPlainFileName(rec.FileName)) {
            say(ctx, QStringLiteral("文件名不正确,跳过: ") + rec.FileName);
            continue;
        }
        Surface pictureOut(Qt::black);
        PicDataModule::ThumbBytesToPic(rec.Thumb, pictureOut);
        if (rec.Thumb.isEmpty() || pictureOut.Picture().isNull()) {
            say(ctx, QStringLiteral("没有缩略图,跳过: ") + rec.FileName);
            continue;
        }

        const std::optional<bool> held = libraryHolds(*sjk, rec.FileMD5);
        if (!held) {
            p.inform(libraryUnreachableMessage(sjk->IP或域名));
            return;
        }
        if (*held) {
            say(ctx, QStringLiteral("此图片已经入库: ") + rec.FileName);
            continue;
        }
        say(ctx, QStringLiteral("确认此图片未入库: ") + rec.FileName);

        const bool inOriginalsFolder = originalsFolder + rec.FileName == rec.Folder + rec.FileName;
        const qsizetype dot = rec.FileName.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? QString() : sjk->获得后缀名(rec.FileName);
        const QString base = dot < 0 ? rec.FileName : sjk->获得没有后缀名的文件名(rec.FileName);
        QString suffix;
        if (!inOriginalsFolder) {
            while (platform::foundAs(originalsFolder + base + suffix + ext)) {
                ++counter;
                suffix = QString::number(counter);
            }
        }
        const QString copyPath = originalsFolder + base + suffix + ext;

        const qint32 number = sjk->获得编号();
        if (number <= 0)
            continue;
        const QString picNo = QString::number(number);
        say(ctx, QStringLiteral("获取编号成功,编号: ") + picNo);

        const QString jpgName = picNo + QStringLiteral(".jpg");
        const QString jpg = thumbFolder + jpgName;
        if (platform::foundAs(jpg))
            continue;
        SaveAsJpg::SaveJpg(pictureOut.Picture(), jpg, 80);

        const bool ok = PicDataModule::UploadAndInsertPic(rec.ClassName, rec.NewName, jpg, rec.FileName, jpgName, 70,
                                                          copyPath, rec.FileMD5, picNo);
        if (ok && !inOriginalsFolder)
            QFile::copy(rec.Folder + rec.FileName, copyPath);
    }
}

} // namespace

QString libraryUnreachableMessage(const QString &address)
{
    return QStringLiteral("连接图库 %1 失败，无法确认图片是否已经入库，上传已停止").arg(address);
}

UploadStart MnDataSanChan(WorkspaceContext &ctx)
{
    if (!SJKObj || !SJKObj->是否登录成功v)
        return UploadStart::NeedsLogin;
    auto run = ctx.guard.tryStart();
    if (!run)
        return UploadStart::Busy;
    endSearch(ctx);
    uploadRun(ctx);
    return UploadStart::Ran;
}

void UploadThumbsToLibrary(WorkspaceContext &ctx)
{
    auto run = ctx.guard.tryStart();
    if (!run)
        return;
    uploadRun(ctx);
}

ConnectionTestResult CheckConnection(WorkspaceContext &ctx, bool ticked)
{
    if (!ticked) {
        ctx.ui.setStatus(QString());
        return {kLampNone, false};
    }
    SJK *sjk = SJKObj.get();
    if (!sjk)
        return {kLampTesting, false}; // nothing to ask: the test ends where it stands
    if (!sjk->查询数据表是否存在(sjk->数据库名称, QStringLiteral("PICKU"))) {
        ctx.ui.setStatus(QStringLiteral("连接 ") + sjk->IP或域名 + QStringLiteral(" 失败"));
        return {kLampFailed, true};
    }
    ctx.ui.setStatus(QStringLiteral("已经连接上 ") + sjk->IP或域名);
    return {kLampOk, false};
}

} // namespace UploadCommands
