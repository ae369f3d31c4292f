#include "imaging/saveasjpg.h"

#include <QImageWriter>
#include <QSaveFile>

namespace SaveAsJpg {

bool SaveJpg(const QImage &pic, const QString &fileName, quint8 quality)
{
    if (pic.isNull() || fileName.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(qMin<int>(quality, 100));
    const QImage opaque = pic.hasAlphaChannel() ? pic.convertToFormat(QImage::Format_RGB32) : pic;
    if (!writer.write(opaque)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace SaveAsJpg
