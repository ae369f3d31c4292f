#pragma once
// MD5 of files (the library's duplicate key) and of texts (the per-machine key), and the key.
#include <QByteArray>
#include <QString>

#include <optional>

namespace WINMD5 {
// The 16 digest bytes of the file, hashed in 512 KiB pieces; none for a missing, hidden (name
// starting with ".") or unreadable file. Keeps nothing: safe on any thread.
std::optional<QByteArray> fileDigest(const QString &path);
// fileDigest as 32 upper-case hex digits, "" when there is none (the FileMD5 of a record).
QString FileMD5Hex(const QString &path);
// Hashes the file and holds the digest, or no digest for a file fileDigest cannot hash; returns
// the 16 held digest bytes (zeros when none). The held digest belongs to the calling thread, so the
// pair GetFileMD5/GetMD5Hex stays a pair however many threads hash at once.
QByteArray GetFileMD5(const QString &path);
// The calling thread's held digest as 32 upper-case hex digits, "" when none is held.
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
