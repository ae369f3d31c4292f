#pragma once
// MD5 of files (the library's duplicate key) and of texts (the per-machine key), and the key.
#include <QByteArray>
#include <QString>

namespace WINMD5 {
// Hashes the file in 512 KiB pieces and holds the digest; a missing, hidden (name starting with
// ".") or unreadable file leaves no digest held. Returns the 16 held digest bytes (zeros when none).
QByteArray GetFileMD5(const QString &path);
// The held digest as 32 upper-case hex digits, "" when none is held.
QString GetMD5Hex();
} // namespace WINMD5

namespace MD5Module {
// MD5 over the text's signed 16-bit ANSI character codes, one code per byte position and
// sign-extended into its 32-bit word (so a double-byte character also sets the word's higher
// bytes): bytes 4 to 11 of the digest as 16 upper-case hex digits. For single-byte texts this is
// the standard digest of the bytes.
QString MD5String(const QString &text);
} // namespace MD5Module

namespace GetDriveSerialModule {
// The 32-bit volume serial of a Windows drive root ("C:\", "D:\"; see platform/machineinfo.h):
// as signed decimal, and as upper-case hex without leading zeros; "0" when unreadable.
QString GetVolumeSerialStr(const QString &root);
QString GetVolumeSerialHex(const QString &root);
// MD5String of computer name & the fixed 10-character text & the serial text; never stored.
QString GetMachineKey();
} // namespace GetDriveSerialModule
