/*
 * Encodes a picture as JPEG through Qt's writer into an in-memory buffer; SaveJpg then hands the
 * finished bytes to platform::writeFileAtomically, so a failed encoding never reaches the disk.
 */
#include "imaging/saveasjpg.h"

#include <QBuffer>
#include <QImageWriter>

namespace SaveAsJpg {

bool SaveJpg(const QImage &pic, const QString &fileName, quint8 quality, platform::Placement placement)
{
    if (fileName.isEmpty())
        return false;
    const QByteArray jpeg = encodeJpg(pic, quality);
    return !jpeg.isEmpty() && platform::writeFileAtomically(fileName, jpeg, placement);
}

QByteArray encodeJpg(const QImage &pic, quint8 quality)
{
    if (pic.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // quality is a quint8 (up to 255), so it is capped at Qt's top quality of 100.
    writer.setQuality(qMin<int>(quality, 100));
    // Pictures with alpha are flattened to opaque RGB32 first.
    const QImage opaque = pic.hasAlphaChannel() ? pic.convertToFormat(QImage::Format_RGB32) : pic;
    if (!writer.write(opaque))
        return {};
    buffer.close();
    return jpeg;
}

} // namespace SaveAsJpg
