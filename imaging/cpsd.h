#pragma once
// Reads the composite image of a Photoshop PSD file (the merged picture stored after the layer
// section) into a 32-bit bitmap: grayscale, indexed, RGB (3 or 4 channels), CMYK and Lab, 8 or 16
// bits per channel (a 16-bit sample is represented by its high byte), raw or PackBits. Layers are
// not read. Other colour modes (bitmap, multichannel, duotone, unknown) load as a black picture.
//
// A PSD is outside input. Every read is bounds-checked, and a malformed file makes LoadPsdFile
// return false without reading outside the file or allocating what the file cannot back:
//  - the file cannot be opened, or is 2 GB or larger;
//  - a field or a section the file announces runs past its end;
//  - a 16-bit field above 32767, a 32-bit field of 2^31 or more;
//  - Columns x Rows x 5 (and, for PackBits, the decoded size below) beyond the 32-bit signed range;
//  - a compression other than 0 (raw) and 1 (PackBits);
//  - an indexed file with more than 256 palette entries (color-mode data of 771 bytes or more);
//  - raw data shorter than the conversion reads (for example fewer channels than the mode needs);
//  - a PackBits stream that reads past the stored data or decodes to more than its room: the room
//    is Channels x bytes per sample x Columns x Rows, and at least Columns x 5 x Rows (so a 16-bit
//    RGB, CMYK or Lab file of 6 to 8 bytes a pixel fits);
//  - stored image data too small to back the picture: less than 1/64 (PackBits' best ratio) of
//    the plane bytes the conversion needs (of one plane at the file's depth for modes without a
//    conversion), so a tiny file cannot ask for a huge bitmap.
// A PackBits stream that ends early leaves the rest of the planes 0. A depth below 8 bits gives
// samples of 0 bytes (Depth / 8), so every pixel of a supported mode takes all its channels from
// the first byte of the image data. The signature and version are not checked. Header fields keep
// what was read before a failure.
//
// The stream is decoded as one run over all rows and channels (the row byte counts are skipped),
// straight into the pixels of the bitmap, reading the file in blocks: the memory needed is the
// bitmap (4 bytes a pixel, of the kept part with setKeepTopLeft) and a 1 MB read buffer. Data past
// the planes the conversion needs is parsed but not stored.
//
// The conversion, with P(j) the j-th byte of the planes and plane = Rows x Columns x bytes per
// sample: grayscale R = G = B = P(s); indexed through the palette made from the color-mode data
// (m = its length / 3 entries: red ColorData(c), green ColorData(m + c), blue ColorData(2m + c));
// RGB R, G, B = P(s), P(s + plane), P(s + 2 plane); CMYK each colour = clamp(ink + K - 255) with
// K = P(s + 3 plane) (the inks are stored inverted: an additive conversion); Lab through XYZ with
// the constants of labToRgb.
#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class Surface;

struct PsdHeader
{
    std::array<char, 4> Signature {};
    qint16 Version = 0;
    std::array<char, 6> Reserved {};
    qint16 Channels = 0;
    qint32 Rows = 0;
    qint32 Columns = 0;
    qint16 Depth = 0;
    qint16 Mode = 0;
    qint32 ColorDataLen = 0;
    qint16 Compression = 0;
};

class cPsd
{
public:
    // Conversions by colour mode.
    enum ConvModes { ConvNone = 0, ConvGray = 1, ConvIndexed = 2, ConvRgb = 3, ConvRgbAlpha = 4, ConvCmyk = 5, ConvLab = 6 };

    cPsd() = default;
    ~cPsd() { FreePsd(); }
    cPsd(const cPsd &) = delete;
    cPsd &operator=(const cPsd &) = delete;

    qint32 Width() const { return m_picWidth; }
    qint32 Height() const { return m_picHeight; }
    // Width x 4 and Width x Height x 4; none when the product leaves the 32-bit signed range.
    std::optional<qint32> Scanline() const;
    std::optional<qint32> SizeImage() const;

    // The converted pixels as stored before they become the bitmap: SizeImage + 1 bytes, 4 a pixel
    // in the order blue, green, red, alpha, top row first, no row padding, the last byte 0. The
    // alpha byte is 0 except for RGB with exactly 4 channels, where it is 255 minus the fourth
    // channel. Decodes the loaded file again (nothing in the program needs it); a file that no
    // longer loads gives zeros. False only when SizeImage overflows.
    bool SetToArray(QByteArray &out) const;

    // Reads the file and builds the bitmap; true on success. A picture of 0 pixels loads with true
    // and has no bitmap.
    bool LoadPsdFile(const QString &path);
    // Makes the next loads keep only a top-left part of the picture in the bitmap, of the size that
    // part(Width, Height) gives once the header is read (Width and Height stay the picture's): for
    // a caller that copies no more than that part anyway, it saves memory and time. No function, or
    // an invalid size, keeps the whole picture.
    void setKeepTopLeft(std::function<QSize(qint32 width, qint32 height)> part) { m_keep = std::move(part); }

    // Copies the whole bitmap 1:1 onto dc with its top-left corner at (x, y), clipped by dc;
    // non-zero when there was a bitmap to copy. Onto a surface at (0, 0) that the picture covers,
    // the surface takes the top-left part of the bitmap as its content without a pixel copy.
    qint32 DrawToDC(QImage &dc, qint32 x, qint32 y) const;
    qint32 DrawToDC(Surface &dc, qint32 x, qint32 y) const;

    // Releases the bitmap; a second call does nothing. Returns true.
    bool FreePsd();

    static quint8 ksCheckBounds(qint32 v) { return quint8(v < 0 ? 0 : v > 255 ? 255 : v); }

    const PsdHeader &header() const { return m_header; }
    qint32 convMode() const { return m_convMode; }
    qint32 bytesPerSample() const { return m_bytesPerSample; }
    // The bitmap: opaque RGB32 (alpha 0xFF), null when none; the kept part with setKeepTopLeft.
    QImage picture() const { return m_bitmap; }

    // The Lab conversion of one pixel (8-bit L, a, b as stored), as (red, green, blue) packed
    // 0x00RRGGBB: L / 2.55, a - 128, b - 128; fy = (L + 16) / 116, X = (a / 500 + fy)^3,
    // Y = fy^3, Z = (fy - b / 200)^3 with no linear segment; a fixed matrix to linear RGB; each
    // channel v > 0.00304 gives v^0.41667 x 1.055 - 0.055, else v x 12.92; then x 255 rounded half
    // to even and clamped. (Lab 0, 128, 128 gives 9, 9, 9.)
    static quint32 labToRgb(quint8 L, quint8 a, quint8 b);

    // What a load reads besides the pixels.
    struct Fields
    {
        PsdHeader header;
        qint32 picWidth = 0;
        qint32 picHeight = 0;
        qint32 convMode = 0;
        qint32 bytesPerSample = 0;
        std::array<quint8, 769> colorData {};
    };

private:
    PsdHeader m_header;
    qint32 m_picWidth = 0;
    qint32 m_picHeight = 0;
    qint32 m_convMode = 0;
    qint32 m_bytesPerSample = 0;
    std::array<quint8, 769> m_colorData {};
    QString m_path;
    std::function<QSize(qint32, qint32)> m_keep;
    QImage m_bitmap;
};
