#pragma once
// The per-user settings store: texts by application, section and key, an absent value read as "".
// Backed by one INI file per application (the executable's name) under the user's config folder.
// The file holds scrambled passwords, so SaveSetting keeps it readable by its owner only (mode
// 0600), and the default folder ("Tavrinshel" under the config folder) is the owner's only too.
// SaveSetting replaces the file as a whole (platform::AtomicFile), so a full disk, a file-size
// limit or a killed process leaves the previous settings as they were; a settings file that is a
// symlink is not written through.
#include <QString>

namespace platform {

QString GetSetting(const QString &section, const QString &key);
void SaveSetting(const QString &section, const QString &key, const QString &value);

// The application name the store files its values under: the executable's name, or
// "Tavrinshel" before a QCoreApplication exists.
QString settingsApplicationName();
// Redirects the store to another folder (tests); an empty folder restores the default.
void setSettingsFolder(const QString &folder);
// The INI file currently in use.
QString settingsFilePath();

} // namespace platform
