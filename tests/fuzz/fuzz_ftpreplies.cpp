// Feeds arbitrary bytes as an FTP server's listing and directory replies: the readers must
// never crash or read out of bounds, and every entry they return must have a name.
#include "library/ftp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool machineFacts : {true, false}) {
        for (const FtpListingEntry &e : FtpReplies::parseListing(bytes, machineFacts)) {
            if (e.name.isEmpty() || e.name == QLatin1String(".") || e.name == QLatin1String(".."))
                std::abort();
        }
    }
    FtpReplies::directoryOfPwdReply(bytes);
    return 0;
}
