// Feeds arbitrary bytes to the PSD reader as a file: it must load or refuse, never crash, read
// outside the file or allocate what the file cannot back; a loaded picture must draw, and keeping
// only a top-left part must give that part of the whole picture.
#include "imaging/cpsd.h"
#include "imaging/surface.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("fuzz.psd"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    cPsd psd;
    if (psd.LoadPsdFile(path)) {
        QImage dc(17, 9, QImage::Format_RGB32);
        psd.DrawToDC(dc, -3, 2);
        Surface s;
        s.setPixelSize(QSize(5, 3));
        psd.DrawToDC(s, 0, 0);
        if (psd.SizeImage().value_or(1 << 30) <= (1 << 24)) {
            QByteArray bytes;
            psd.SetToArray(bytes);
        }
        cPsd part;
        part.setKeepTopLeft([](qint32 w, qint32 h) { return QSize(w / 2 + 1, h / 3 + 1); });
        if (!part.LoadPsdFile(path))
            std::abort();
        const QImage whole = psd.picture();
        const QImage top = part.picture();
        if (!whole.isNull() && top != whole.copy(QRect(QPoint(0, 0), top.size())))
            std::abort();
    }
    return 0;
}
