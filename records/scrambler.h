#pragma once
// The key-seeded text scrambler that hides the texts kept on this machine (name fields of the
// picture-data file, the data-file password, the caption and connection settings).
//
// A text is first written as its code text: each character's signed 16-bit ANSI code in decimal
// followed by "~". Each printable character of the code text is then shifted by k = floor(96*r)
// within the 95 printable characters 32..126, r drawn from a generator that is reset and seeded
// from the key at every call.
//
// Generator (fixed for all time: texts scrambled by it must stay readable):
//   reset:  state = 0x2545F4914F6CDD1D
//   seed s: state ^= uint64(uint32(s)) * 0x9E3779B97F4A7C15
//   draw:   SplitMix64 step (state += 0x9E3779B97F4A7C15, then the standard xor-shift-multiply
//           finaliser z); r = (z >> 11) / 2^53, and k = ((z >> 11) * 96) >> 53, computed in integers
//           so every compiler and machine gives the same k.
//
// KeyToSeed: value = 0, a = 0, b = 0; for each character code c of the key:
//   value ^= c << a; value ^= c << b; a = (a + 3) mod 24; b = (b + 5) mod 23.
//   a stays below 22 and b below 23, so c * 2^a and c * 2^b fit a signed 32-bit value for every
//   printable ASCII character (c <= 126 < 2^7). The empty key gives 0.
#include <QString>
#include <cstdint>

namespace GetDriveSerialModule {

QString JiaMiStr(const QString &key, const QString &text);
QString JieMiStr(const QString &key, const QString &text);
std::int32_t KeyToSeed(const QString &key);

// The code text of text (e.g. "AB" -> "65~66~").
QString codeText(const QString &text);

} // namespace GetDriveSerialModule

// The fixed scrambler keys, one per purpose. They are settings (section "Keys" of the settings
// store) whose defaults are the values every installation has used; read them only from here.
namespace ScramblerKeys {
QString ScrambleKey(); // record name fields, the data-file password, the caption setting
QString INIAddKey();   // the settings address
QString FTPSQLKey();   // the published connection-settings text
QString MachineKeyText(); // the 10-character constant inside the per-machine key's input
} // namespace ScramblerKeys
