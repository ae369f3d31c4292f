// One window of the program in a process of its own, driven line by line on standard input, for the
// tests of two windows saving one workspace together (tst_otherfilesystems):
//   windowchild FOLDER SETTINGS
//   "open"                        opens FOLDER as the menu does; answers "opened <records>"
//   "save <record> <name> <ms>"   types name as the record's new name, waits ms, presses Ctrl+S;
//                                 answers "saved", or "unsaved" and the messages shown, tab-separated
//   "quit"
#include "platform/scriptedprompter.h"
#include "platform/settingsstore.h"
#include "recordingwindow.h"
#include "workspace/opencommands.h"
#include "workspace/savecommands.h"
#include "workspace/workspacecontext.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    platform::setSettingsFolder(QString::fromLocal8Bit(argv[2]));
    platform::ScriptedPrompter prompter;
    RecordingWindow win;
    WorkspaceContext ctx(win);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        prompter.shown.clear();
        if (words.value(0) == QLatin1String("open")) {
            OpenCommands::OpenPath(ctx, folder);
            say(QStringLiteral("opened %1").arg(ctx.ws.Pics.size()));
        } else if (words.value(0) == QLatin1String("save") && words.size() == 4) {
            const qsizetype i = words[1].toLongLong();
            if (i < 0 || i >= ctx.ws.Pics.size())
                return 3;
            ctx.ws.Pics[i].NewName = words[2];
            ctx.ws.DataChanged = true;
            QThread::msleep(words[3].toULong());
            SaveCommands::MnFileSaveData_Click(ctx);
            say(ctx.ws.DataChanged ? QStringLiteral("unsaved\t") + prompter.messages().join(QLatin1Char('\t'))
                                   : QStringLiteral("saved"));
        } else if (words.value(0) == QLatin1String("quit")) {
            return 0;
        } else {
            return 4;
        }
    }
    return 0;
}
