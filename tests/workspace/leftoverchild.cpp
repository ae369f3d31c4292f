// The child of tst_killedleftovers: window A reads the workspace of FOLDER, window B renames its
// originals (B's save holds the undo data), and then A saves (mode "save") or deletes the data
// file ("delete"). B's save lands again at the last moment, just before A moves a file to a
// hidden name of its own (as another window's save can): A's file-system calls on the folder are
// interposed here, and the process kills itself (SIGKILL) right after the STEP-th of them
// (0: right after B's save landed).
//   leftoverchild save|delete STEP FOLDER LANDING SETTINGS
// LANDING: a path on the same file system outside FOLDER where B's save waits to land.
// "done" and A's messages on standard output when A's command ended uncut.
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "records/picdatafile.h"
#include "../common/interposedcalls.h"
#include "recordingwindow.h"
#include "workspace/renamecommands.h"
#include "workspace/workspacecontext.h"

#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool g_armed = false;
int g_step = -1;   // kill after this many calls (0: right after the landing)
int g_calls = 0;
bool g_landed = false;
QByteArray g_landingFrom;
QByteArray g_landingTo;

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void killHere() { ::kill(::getpid(), SIGKILL); }

// The calls the data file's save and deletion make (renames and removals), interposed: before the
// first that moves a file to a hidden name "~" of our own, B's save lands; the process is killed
// right after the STEP-th call from then on.
void arm()
{
    interposed::beforeEach(
        [](const interposed::Made &m) {
            return g_armed && !g_landed && m.to && std::strlen(m.to) > 0 && m.to[std::strlen(m.to) - 1] == '~';
        },
        [](const interposed::Made &) {
            g_landed = true;
            if (::rename(g_landingFrom.constData(), g_landingTo.constData()) != 0) // made as it is, in the hook
                std::_Exit(7);
            if (g_step == 0)
                killHere();
            return 0;
        });
    interposed::afterEach([](const interposed::Made &m) {
        if (m.call != interposed::Call::Link && g_armed && g_landed && ++g_calls == g_step)
            killHere();
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 6)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const int step = std::atoi(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const QString landing = QString::fromLocal8Bit(argv[4]);
    platform::setSettingsFolder(QString::fromLocal8Bit(argv[5]));
    platform::ScriptedPrompter prompter;

    // Window A reads the workspace.
    RecordingWindow winA;
    WorkspaceContext a(winA);
    a.ws.PicFolder = folder;
    QString pwd;
    SaveSZModule::LoadPicData(a.ws, pwd);
    const QString dataFile = a.ws.dataFilePath();
    QFile first(dataFile);
    if (a.ws.Pics.size() < 2 || !first.open(QIODevice::ReadOnly))
        return 3;
    const QByteArray asRead = first.readAll();
    first.close();

    // Window B renames the originals: its save holds the undo data.
    RecordingWindow winB;
    WorkspaceContext b(winB);
    b.ws.PicFolder = folder;
    SaveSZModule::LoadPicData(b.ws, pwd);
    RenameCommands::MnZhiXEnter_Click(b);
    if (prompter.messages() != QStringList{QStringLiteral("完成")})
        return 4;
    prompter.shown.clear();

    // B's save waits outside; the file A read is back (same bytes) so that A's checks pass.
    if (::rename(QFile::encodeName(dataFile).constData(), QFile::encodeName(landing).constData()) != 0)
        return 5;
    QFile back(dataFile);
    if (!back.open(QIODevice::WriteOnly) || back.write(asRead) != asRead.size())
        return 6;
    back.close();

    g_landingFrom = QFile::encodeName(landing);
    g_landingTo = QFile::encodeName(dataFile);
    g_step = step;
    arm();
    say("go");
    g_armed = true;
    if (mode == QLatin1String("save")) {
        a.ws.Pics[0].Selected = a.ws.Pics[0].Selected.isEmpty() ? QStringLiteral("1") : QString();
        a.ws.DataChanged = true;
        SaveSZModule::SavePicData(a.ws);
    } else if (mode == QLatin1String("delete")) {
        SaveSZModule::DeletePicData(a.ws);
    } else {
        return 2;
    }
    g_armed = false;
    say("done");
    for (const QString &m : prompter.messages())
        say(m.toUtf8());
    return 0;
}
