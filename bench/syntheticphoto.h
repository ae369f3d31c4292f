#pragma once
// Photograph-like thumbnails for the benchmarks: a gradient, a dozen soft shapes and sensor noise,
// so the PNG inside each ThumbBag compresses as a real thumbnail does. The same seed gives the same
// picture.
#include "imaging/thumbbag.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

inline QImage syntheticPhoto(int seed, int height, int noise)
{
    QRandomGenerator rng(quint32(seed) + 1);
    QImage img(200, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), img.height());
    g.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 120, 220));
    g.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 200, 90));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(int(rng.bounded(360)), 180, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(rng.bounded(200), rng.bounded(height)), 10 + rng.bounded(40), 10 + rng.bounded(30));
    }
    p.end();
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(2 * noise + 1)) - noise;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
        }
    }
    return img;
}

// The ThumbBag bytes of img as the import stores them (its size in twips at 15 twips a pixel).
inline QByteArray thumbBytes(const QImage &img)
{
    ThumbBag bag;
    bag.writeFloat(QStringLiteral("Width"), float(img.width() * 15));
    bag.writeFloat(QStringLiteral("Height"), float(img.height() * 15));
    bag.writePicture(QStringLiteral("Picture"), img);
    return bag.contents();
}
