/*
 * endProgram hands the exit code to an installed hook when there is one. Otherwise it flushes
 * every C stream and ends the process at once.
 */
#include "platform/program.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::function<void(int)> &endHook()
{
    static std::function<void(int)> hook;
    return hook;
}
} // namespace

void endProgram(int exitCode)
{
    if (endHook()) {
        endHook()(exitCode);
        return;
    }
    std::fflush(nullptr);
    // _Exit runs no atexit handlers or static destructors, so only the streams flushed just above
    // reach their output.
    std::_Exit(exitCode);
}

void setEndProgramHook(std::function<void(int)> hook) { endHook() = std::move(hook); }

void pumpEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString systemTempFolder()
{
    QString t = QDir::tempPath();
    if (!t.endsWith(QLatin1Char('/')))
        t += QLatin1Char('/');
    return t;
}

} // namespace platform
