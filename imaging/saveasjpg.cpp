#include "imaging/saveasjpg.h"

#include <QBuffer>
#include <QImageWriter>

namespace SaveAsJpg {

bool SaveJpg(const QImage &pic, const QString &fileName, quint8 quality, platform::Placement placement)
{
    if (pic.isNull() || fileName.isEmpty())
        return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qMin<int>(quality, 100));
    const QImage opaque = pic.hasAlphaChannel() ? pic.convertToFormat(QImage::Format_RGB32) : pic;
    if (!writer.write(opaque))
        return false;
    buffer.close();
    return platform::writeFileAtomically(fileName, jpeg, placement);
}

} // namespace SaveAsJpg
