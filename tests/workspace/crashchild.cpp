// The child of the crash test (tst_crashsafety): does one of the three things a studio must be
// able to cut short at any moment, and is killed by its parent in the middle of it.
//   crashchild save   FOLDER SETTINGS   loads the workspace of FOLDER and saves it again and again
//   crashchild rename FOLDER SETTINGS   loads the workspace and runs the renaming batch
//   crashchild rename2 FOLDER SETTINGS  gives every record another new name and renames again
//   crashchild import FOLDER SETTINGS   opens FOLDER, which has no data file: import and first save
// "go" on standard output says the work starts now; "done" that it ended uncut.
#include "../common/interposedcalls.h"
#include "picturefiles.h"
#include "platform/atomicfile.h"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "recordingwindow.h"
#include "workspace/opencommands.h"
#include "workspace/renamecommands.h"
#include "workspace/workspacecontext.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The messages of the work itself: a save may first name a data file an earlier kill left hidden
// (put back or kept), which is no failure of the work.
QStringList workMessages(const QStringList &all)
{
    QStringList out;
    for (const QString &m : all)
        if (!m.contains(QStringLiteral("中断的保存或删除留下的")))
            out << m;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QString mode = QString::fromLocal8Bit(argv[1]);
    // "<mode>-fat": as on FAT or exFAT through FUSE, no renameat2 flags and no hard links.
    if (mode.endsWith(QLatin1String("-fat"))) {
        mode.chop(4);
        interposed::refuseAsFat();
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    platform::setSettingsFolder(QString::fromLocal8Bit(argv[3]));
    platform::ScriptedPrompter prompter;
    RecordingWindow win;
    WorkspaceContext ctx(win);

    if (mode == QLatin1String("import")) {
        testpics::standardThumbnails();
        say("go");
        OpenCommands::OpenPath(ctx, folder);
        say("done");
        return 0;
    }
    ctx.ws.PicFolder = folder;
    QString pwd;
    SaveSZModule::LoadPicData(ctx.ws, pwd);
    if (ctx.ws.Pics.size() < 2)
        return 3;
    if (mode == QLatin1String("save")) {
        say("go");
        for (qint64 k = 0;; ++k) {
            PicRecord &r = ctx.ws.Pics[qsizetype(k % ctx.ws.Pics.size())];
            r.Selected = r.Selected.isEmpty() ? QStringLiteral("1") : QString();
            ctx.ws.DataChanged = true;
            SaveSZModule::SavePicData(ctx.ws);
            if (ctx.ws.DataChanged)
                return 4;
        }
    }
    if (mode == QLatin1String("rename")) {
        say("go");
        RenameCommands::MnZhiXEnter_Click(ctx);
        say("done");
        return workMessages(prompter.messages()) == QStringList{QStringLiteral("完成")} ? 0 : 5;
    }
    if (mode == QLatin1String("rename2")) {
        for (qsizetype i = 0; i < ctx.ws.Pics.size(); ++i)
            ctx.ws.Pics[i].NewName = QStringLiteral("二%1").arg(i);
        say("go");
        RenameCommands::MnZhiXEnter_Click(ctx);
        say("done");
        // Renames what still lies under its old name and names the rest: either ending is right.
        const QStringList m = workMessages(prompter.messages());
        return m.size() == 1 && (m[0] == QStringLiteral("完成") || m[0] == QStringLiteral("有错误")) ? 0 : 5;
    }
    return 2;
}
