#pragma once
// Machine facts for the per-machine key. Windows drive roots map onto this system:
// "C:\" is the root file system "/", "D:\" is the file system of the user's home folder when it
// is a different one from "/" (otherwise there is no "D:\").
#include <QString>
#include <cstdint>

namespace platform {

// The folder a Windows drive root stands for, or "" when there is none.
QString driveRootFolder(const QString &root);
bool driveExists(const QString &root);
// The 32-bit volume serial (file system id) of the drive root; false when it cannot be read.
bool volumeSerial(const QString &root, std::uint32_t &serial);
// The computer's host name.
QString computerName();

} // namespace platform
