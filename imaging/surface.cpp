#include "imaging/surface.h"

#include "imaging/modulevalues.h"
#include "platform/textrules.h"

#include <QPainter>

#include <cmath>

namespace {
// Sides beyond this are clamped: no box of the system comes near it, and it keeps a wrong twips
// value from asking for gigabytes.
constexpr int maxSide = 1 << 16;
} // namespace

Surface::Surface(const QColor &backColor)
    : m_backColor(backColor)
{
}

int Surface::toPixels(double twips)
{
    const double tpp = PicDataModule::TwipsPerPixel;
    if (!(tpp > 0) || !std::isfinite(twips))
        return 0;
    const double px = twips / tpp;
    if (px <= 0)
        return 0;
    if (px >= maxSide)
        return maxSide;
    return int(platform::roundHalfEven(px));
}

float Surface::toTwips(int pixels)
{
    return float(double(pixels) * double(PicDataModule::TwipsPerPixel));
}

float Surface::Width() const { return toTwips(m_size.width()); }
float Surface::Height() const { return toTwips(m_size.height()); }

void Surface::setWidth(float twips) { resizeTo(QSize(toPixels(twips), m_size.height())); }
void Surface::setHeight(float twips) { resizeTo(QSize(m_size.width(), toPixels(twips))); }

void Surface::setPixelSize(const QSize &size)
{
    resizeTo(QSize(qBound(0, size.width(), maxSide), qBound(0, size.height(), maxSide)));
}

void Surface::resizeTo(const QSize &size)
{
    m_size = size;
}

void Surface::materialise() const
{
    if (m_image.size() == m_size)
        return;
    if (m_size.isEmpty()) {
        m_image = QImage();
        return;
    }
    QImage next(m_size, QImage::Format_RGB32);
    if (next.isNull()) { // out of memory: the box keeps its size without content
        m_image = QImage();
        return;
    }
    next.fill(m_backColor);
    if (!m_image.isNull()) {
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_image);
    }
    m_image = next;
}

QImage &Surface::dc()
{
    materialise();
    return m_image;
}

QImage Surface::Image() const
{
    materialise();
    return m_image;
}

void Surface::setContent(const QImage &picture)
{
    if (picture.size() == m_size && !m_size.isEmpty() && picture.format() == QImage::Format_RGB32) {
        m_image = picture;
        return;
    }
    materialise();
    if (m_image.isNull() || picture.isNull())
        return;
    QPainter p(&m_image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
}

void Surface::Cls()
{
    // The content is let go; the next use makes a fresh one of the back colour (materialise), so
    // a content shared with a picture handed out earlier stays as it was, and a box that is
    // cleared and then given a picture of its own size (the thumbnail's drawing box) never fills
    // pixels that are covered at once.
    m_image = QImage();
}

void Surface::Refresh()
{
    if (m_onRefresh)
        m_onRefresh(*this);
}

void Surface::PaintPicture(const QImage &picture, float x, float y, float w, float h,
                           float sx, float sy, float sw, float sh)
{
    materialise();
    if (m_image.isNull() || picture.isNull())
        return;
    const QRect target(toPixels(x), toPixels(y), toPixels(w), toPixels(h));
    const QRect source(toPixels(sx), toPixels(sy), toPixels(sw), toPixels(sh));
    if (target.isEmpty() || source.isEmpty())
        return;
    // The region outside the picture reads as black, like a copy past a bitmap's edge.
    const QImage region = source == picture.rect() ? picture : picture.copy(source);
    const QImage scaled = scaledPicture(region, target.size());
    QPainter p(&m_image);
    p.drawImage(target.topLeft(), scaled);
}

QImage scaledPicture(const QImage &picture, const QSize &size)
{
    if (picture.size() == size || picture.isNull() || size.isEmpty())
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
