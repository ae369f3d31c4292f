#pragma once
// Process-level services that logic code needs without depending on widgets.
#include <QString>
#include <functional>

namespace platform {

// "The program ends at once": nothing is saved. The application's default exits the process
// immediately; tests install a hook to observe the call. Callers must return right after it.
void endProgram(int exitCode = 0);
// Installs the hook that endProgram calls instead of exiting; an empty function restores exiting.
void setEndProgramHook(std::function<void(int)> hook);

// Hands control to the event dispatcher once (all waiting events), when an application exists.
void pumpEvents();

// The system's temporary folder, with a trailing "/".
QString systemTempFolder();

} // namespace platform
