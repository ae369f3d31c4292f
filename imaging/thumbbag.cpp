/*
 * Keeps named, typed values (4-byte big-endian floats and PNG pictures) in one byte block and
 * reads them back. The block is "TBAG", a version byte and a count byte, then for each value a
 * name-length byte, the UTF-8 name, a type byte, a 4-byte big-endian length and the data. The
 * constructor parses such a block; put replaces a value of the same name or appends one, and
 * contents lays the block out again in the same order.
 */
#include "imaging/thumbbag.h"

#include "imaging/pngwriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <cstring>

namespace {
const char magic[4] = {'T', 'B', 'A', 'G'};
constexpr quint8 layoutVersion = 1;
// Qt maps PNG "quality" 0..100 onto zlib levels 9..0: 80 is level 1, fast and still compact.
constexpr int pngQuality = 80;
} // namespace

ThumbBag::ThumbBag(const QByteArray &contents)
{
    m_readable = false;
    const auto *p = reinterpret_cast<const uchar *>(contents.constData());
    const qsizetype size = contents.size();
    // Six bytes are the magic, the version and the count; a shorter block or another version
    // leaves the bag empty and unreadable.
    if (size < 6 || std::memcmp(p, magic, 4) != 0 || p[4] != layoutVersion)
        return;
    const int count = p[5];
    qsizetype at = 6;
    std::vector<Value> values;
    for (int i = 0; i < count; ++i) {
        if (size - at < 1)
            return;
        const int nameLen = p[at++];
        // The 5 covers the type byte and the 4 length bytes, so both are in range before they are
        // read.
        if (nameLen == 0 || size - at < nameLen + 5)
            return;
        Value v;
        v.name = QByteArray(contents.constData() + at, nameLen);
        at += nameLen;
        v.type = p[at++];
        const quint32 len = qFromBigEndian<quint32>(p + at);
        at += 4;
        // Compared in 64 bits, so a length near 4 GB cannot wrap the check.
        if (quint64(size - at) < len)
            return;
        v.data = contents.mid(at, qsizetype(len));
        at += qsizetype(len);
        values.push_back(std::move(v));
    }
    // Values are kept only when every entry parsed; a block cut anywhere leaves no values at all.
    m_values = std::move(values);
    m_readable = true;
}

void ThumbBag::put(const QString &name, quint8 type, const QByteArray &data)
{
    // Names are cut to 255 bytes to fit the one-byte length, so two names sharing those first
    // bytes share one entry.
    QByteArray utf8 = name.toUtf8().left(255);
    for (Value &v : m_values) {
        if (v.name == utf8) {
            v.type = type;
            v.data = data;
            return;
        }
    }
    // The count is one byte: past 255 values a new name is dropped without notice.
    if (m_values.size() < 255)
        m_values.push_back(Value {utf8, type, data});
}

void ThumbBag::writeFloat(const QString &name, float value)
{
    QByteArray data(4, '\0');
    qToBigEndian<float>(value, data.data());
    put(name, Float32, data);
}

bool ThumbBag::writePicture(const QString &name, const QImage &picture)
{
    if (picture.isNull())
        return false;
    // Qt's slower writer is used only for pictures the fast writer declines.
    if (std::optional<QByteArray> png = PngWriter::encodeRgb32(picture)) {
        put(name, PngPicture, *png);
        return true;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(pngQuality);
    if (!writer.write(picture))
        return false;
    put(name, PngPicture, data);
    return true;
}

const ThumbBag::Value *ThumbBag::find(const QString &name, quint8 type) const
{
    const QByteArray utf8 = name.toUtf8();
    for (const Value &v : m_values) {
        if (v.name == utf8)
            return v.type == type ? &v : nullptr;
    }
    return nullptr;
}

std::optional<float> ThumbBag::readFloat(const QString &name) const
{
    const Value *v = find(name, Float32);
    if (!v || v->data.size() != 4)
        return std::nullopt;
    return qFromBigEndian<float>(v->data.constData());
}

QImage ThumbBag::readPicture(const QString &name) const
{
    const Value *v = find(name, PngPicture);
    if (!v)
        return {};
    QBuffer buffer;
    buffer.setData(v->data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    // The header size is checked before decoding, so an oversized picture is never decoded.
    if (!size.isValid() || size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        return {};
    return reader.read();
}

QByteArray ThumbBag::contents() const
{
    // Exactly the size needed: the bytes are kept in the record for the rest of the run.
    qsizetype size = 6;
    for (const Value &v : m_values)
        size += 1 + v.name.size() + 1 + 4 + v.data.size();
    QByteArray out;
    out.reserve(size);
    out.append(magic, 4);
    out.append(char(layoutVersion));
    out.append(char(m_values.size()));
    for (const Value &v : m_values) {
        out.append(char(v.name.size()));
        out.append(v.name);
        out.append(char(v.type));
        char len[4];
        qToBigEndian<quint32>(quint32(v.data.size()), len);
        out.append(len, 4);
        out.append(v.data);
    }
    return out;
}
