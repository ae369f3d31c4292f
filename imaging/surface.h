#pragma once
// An off-screen picture box: what the imaging code draws into in place of the window system's
// picture boxes (the work boxes of the thumbnail builder, the thumbnail cell's boxes).
//
// - Width/Height are twips (32-bit floats). The surface holds whole pixels: setting a side stores
//   round(twips / TwipsPerPixel) pixels (half to even), and reading it gives pixels x TwipsPerPixel.
// - dc() is the drawing context: the persistent content itself, an opaque RGB32 image of the pixel
//   size (a null image while a side is 0). Resizing keeps the content at the top-left and fills new
//   area with the back colour. The content is made when it is first used (dc, Image, painting),
//   so a box that only holds a size and a Picture costs no pixels.
// - Image() hands out the persistent content (implicitly shared, so it costs no copy).
// - Picture is the background picture assigned to the box; it is kept apart from the content.
// - Cls() makes the content all back colour (a fresh one, made when next used; a picture handed
//   out before keeps its pixels); Refresh() tells an attached view to show it.
// - PaintPicture() draws a region of a picture scaled into a rectangle, all in twips.
//
// TwipsPerPixel is PicDataModule::TwipsPerPixel, read at every conversion.
#include <QColor>
#include <QImage>
#include <QSize>

#include <functional>

class Surface
{
public:
    explicit Surface(const QColor &backColor = Qt::white);

    float Width() const;
    float Height() const;
    void setWidth(float twips);
    void setHeight(float twips);

    int pixelWidth() const { return m_size.width(); }
    int pixelHeight() const { return m_size.height(); }
    QSize pixelSize() const { return m_size; }
    // Sets the size in pixels directly (what setWidth/setHeight store after rounding).
    void setPixelSize(const QSize &size);

    // The drawing context: draw into it with QPainter or write its pixels. Null while 0 x 0.
    QImage &dc();
    // The persistent content as a picture.
    QImage Image() const;
    // Replaces the persistent content by a picture of the same pixel size (what a 1:1 copy that
    // covers the whole box leaves), without copying its pixels. Other sizes are drawn instead.
    void setContent(const QImage &picture);

    const QImage &Picture() const { return m_picture; }
    void setPicture(const QImage &picture) { m_picture = picture; }

    QColor BackColor() const { return m_backColor; }
    void setBackColor(const QColor &c) { m_backColor = c; }

    void Cls();
    void Refresh();
    // Called by Refresh with the surface; a window shows the content through it.
    void setRefreshHandler(std::function<void(const Surface &)> handler) { m_onRefresh = std::move(handler); }

    // Draws the region (sx, sy, sw, sh) of picture scaled into (x, y, w, h) of the content, all in
    // twips of this box. The region is taken in the picture's own pixels times TwipsPerPixel.
    void PaintPicture(const QImage &picture, float x, float y, float w, float h,
                      float sx, float sy, float sw, float sh);

    // Twips <-> pixels with the current TwipsPerPixel.
    static int toPixels(double twips);
    static float toTwips(int pixels);

private:
    void resizeTo(const QSize &size);
    // Brings the content to the current size.
    void materialise() const;

    QSize m_size {0, 0};
    mutable QImage m_image; // the content; its size lags behind m_size until materialise()
    QImage m_picture;
    QColor m_backColor;
    std::function<void(const Surface &)> m_onRefresh;
};

// Scales picture to size with an area-averaging filter (shrinking) or smooth interpolation
// (enlarging); the same picture when the size already matches.
QImage scaledPicture(const QImage &picture, const QSize &size);
