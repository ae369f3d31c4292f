// Feeds arbitrary bytes to the picture-data file reader: it must refuse or read, never crash,
// read out of bounds or allocate what the input cannot back.
#include "records/picdatafile.h"
#include "records/scrambler.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool headerOnly : {true, false}) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        PicList out;
        if (SaveSZModule::readPicData(buf, qint64(size), headerOnly, out) && !headerOnly) {
            for (PicRecord &p : out) {
                p.FileName = GetDriveSerialModule::JieMiStr(QStringLiteral("qbzpk"), p.FileName);
                p.NewName = GetDriveSerialModule::JieMiStr(QStringLiteral("qbzpk"), p.NewName);
            }
            QBuffer again;
            again.open(QIODevice::WriteOnly);
            SaveSZModule::writePicData(again, out);
        }
    }
    return 0;
}
