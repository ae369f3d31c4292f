#pragma once
// Small real picture files for the import and opening tests: JPEG and TIFF through Qt's writers,
// PSD byte by byte, and files that are not pictures at all. Each picture gets content of its own
// (a gradient and a seed-dependent pattern), so two files never give the same thumbnail or digest.
#include "../imaging/psdwriter.h"

#include "imaging/modulevalues.h"
#include "imaging/modulexiezi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

namespace testpics {

inline QImage picture(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb((x * 255 / size.width() + seed * 37) & 0xFF, (y * 255 / size.height()) & 0xFF,
                                    ((x / 8 + y / 8 + seed) % 2) * 200 + seed % 50));
    return img;
}

inline bool writeWith(const QString &path, const QImage &img, const char *format)
{
    QImageWriter w(path, format);
    return w.write(img);
}

inline bool jpeg(const QString &path, int seed = 1, QSize size = QSize(400, 300))
{
    return writeWith(path, picture(size, seed), "jpeg");
}

inline bool tiff(const QString &path, int seed = 2, QSize size = QSize(300, 400))
{
    return writeWith(path, picture(size, seed), "tiff");
}

inline bool psd(const QString &path, int seed = 3, QSize size = QSize(360, 240))
{
    const QImage img = picture(size, seed);
    const int w = size.width(), h = size.height();
    QByteArray planes[3];
    for (QByteArray &p : planes)
        p = QByteArray(qsizetype(w) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = img.pixel(x, y);
            const qsizetype i = qsizetype(y) * w + x;
            planes[0][i] = char(qRed(c));
            planes[1][i] = char(qGreen(c));
            planes[2][i] = char(qBlue(c));
        }
    PsdFile f;
    f.columns = quint32(w);
    f.rows = quint32(h);
    f.compression = 1;
    for (const QByteArray &plane : planes)
        for (int y = 0; y < h; ++y)
            f.data.append(packBits(plane.mid(qsizetype(y) * w, w)));
    return f.write(path);
}

inline bool bytes(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A file named like a picture that no decoder reads (too short for a PSD header, so it has no size
// either).
inline bool junk(const QString &path) { return bytes(path, QByteArray("no pic\n")); }

inline QString md5Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toUpper());
}

// The thumbnail box of a fresh start (200 x 200 pixels at 15 twips a pixel) and a caption.
inline void standardThumbnails()
{
    PicDataModule::TwipsPerPixel = 15;
    PicDataModule::ThumbW = 3000;
    PicDataModule::ThumbH = 3000;
    ModuleXieZi::ThumbCaption = QStringLiteral("红烧肉");
}

} // namespace testpics
