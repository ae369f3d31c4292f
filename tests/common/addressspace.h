#pragma once
// What the memory tests need to run a load under an address-space limit (RLIMIT_AS): the address
// space the process holds now, and whether AddressSanitizer is in (its shadow memory takes terabytes
// of address space, so such tests skip there).
#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
#define TAV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAV_ADDRESS_SANITIZER 1
#endif
#endif

// The address space the process holds now (VmSize), in bytes; 0 when unknown.
[[maybe_unused]] inline qint64 addressSpaceInUse()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}
