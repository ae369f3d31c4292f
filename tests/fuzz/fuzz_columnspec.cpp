// Feeds arbitrary text to the column-spec translator (both dialects) and to the settings-text
// reader: they must translate or refuse with SJKError, never crash or read out of bounds.
#include "library/connectionsettings.h"
#include "library/sjk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static SJK sjk;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const SqlDialect *d : {&SqlDialect::sqlServer(), &SqlDialect::postgreSQL()}) {
        sjk.setDialect(*d);
        try {
            const QString statement = sjk.获得创建数据表字符串(text);
            if (!text.isEmpty() && !statement.endsWith(QStringLiteral(");")))
                __builtin_trap();
        } catch (const SJKError &) {
        }
    }
    const ConnectionSettings::Values v = ConnectionSettings::valuesFromText(text);
    if (!text.startsWith(ConnectionSettings::Marker)) {
        for (const QString &e : v)
            if (!e.isEmpty())
                __builtin_trap();
    }
    return 0;
}
