#pragma once
// ThumbBag: the thumbnail bytes kept in PicRecord.Thumb and the picture-data file. A set of named
// values, read back by name; an empty byte array means "no thumbnail". The thumbnail builder
// writes three values in this order: "Width" and "Height" (float32, twips) and "Picture" (the
// thumbnail, lossless).
//
// Byte layout (all numbers big-endian):
//   offset 0  4 bytes   "TBAG"
//          4  1 byte    layout version, 1
//          5  1 byte    number of values
//          6  values, one after the other:
//               1 byte    name length N (1..255)
//               N bytes   name, UTF-8
//               1 byte    type: 1 = 32-bit IEEE float, 2 = picture as PNG (8-bit RGB or RGBA)
//               4 bytes   value length L
//               L bytes   value (a float is 4 bytes)
// Readers skip values of unknown type and names they do not ask for. Bytes that do not follow the
// layout (wrong magic or version, a value running past the end) hold no values at all.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

class ThumbBag
{
public:
    enum Type : quint8 { Float32 = 1, PngPicture = 2 };

    ThumbBag() = default;
    // Reads contents; unreadable bytes give an empty set (isReadable() false).
    explicit ThumbBag(const QByteArray &contents);

    bool isReadable() const { return m_readable; }

    // A value written again under the same name replaces the earlier one in its place.
    void writeFloat(const QString &name, float value);
    // Stores the picture as PNG: an opaque picture through PngWriter (fast), any other through
    // Qt's writer at a fast compression level. False when it cannot be encoded.
    bool writePicture(const QString &name, const QImage &picture);

    std::optional<float> readFloat(const QString &name) const;
    // The largest picture side a thumbnail can have: the thumbnail box allows 1500 pixels a side,
    // and a third more leaves room for a screen of another resolution.
    static constexpr int MaxPictureSide = 2000;
    // The decoded picture; null when absent, not decodable, or larger than MaxPictureSide on a
    // side by its header (then nothing is decoded: a damaged record costs no memory, whatever
    // decoder limit the process has for originals).
    QImage readPicture(const QString &name) const;

    QByteArray contents() const;

private:
    struct Value
    {
        QByteArray name;
        quint8 type;
        QByteArray data;
    };
    const Value *find(const QString &name, quint8 type) const;
    void put(const QString &name, quint8 type, const QByteArray &data);

    std::vector<Value> m_values;
    bool m_readable = true;
};
