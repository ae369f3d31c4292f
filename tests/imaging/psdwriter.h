#pragma once
// Writes PSD files byte by byte for the tests: every header field as given (so malformed files can
// be made too), the sections, the compression and the image data.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <vector>

struct PsdFile
{
    QByteArray signature = "8BPS";
    quint16 version = 1;
    quint16 channels = 3;
    quint32 rows = 1;
    quint32 columns = 1;
    quint16 depth = 8;
    quint16 mode = 3;
    QByteArray colorData;
    QByteArray resources;
    QByteArray layers;
    quint16 compression = 0;
    bool rowCounts = true; // with compression 1: channels x rows 16-bit byte counts
    QByteArray data;       // the image data as stored

    QByteArray bytes() const
    {
        QByteArray out = signature;
        auto u16 = [&out](quint16 v) { char b[2]; qToBigEndian(v, b); out.append(b, 2); };
        auto u32 = [&out](quint32 v) { char b[4]; qToBigEndian(v, b); out.append(b, 4); };
        u16(version);
        out.append(QByteArray(6, '\0'));
        u16(channels);
        u32(rows);
        u32(columns);
        u16(depth);
        u16(mode);
        u32(quint32(colorData.size()));
        out.append(colorData);
        u32(quint32(resources.size()));
        out.append(resources);
        u32(quint32(layers.size()));
        out.append(layers);
        u16(compression);
        if (compression == 1 && rowCounts)
            out.append(QByteArray(qsizetype(channels) * rows * 2, '\1'));
        out.append(data);
        return out;
    }

    bool write(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes()) == bytes().size();
    }
};

// PackBits: runs of 2 to 128 equal bytes as (257 - n, value), other bytes as literals of up to 128.
inline QByteArray packBits(const QByteArray &raw)
{
    QByteArray out;
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype run = 1;
        while (i + run < n && run < 128 && raw[i + run] == raw[i])
            ++run;
        if (run >= 2) {
            out.append(char(257 - run));
            out.append(raw[i]);
            i += run;
            continue;
        }
        qsizetype lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && raw[i + lit] == raw[i + lit + 1]))
            ++lit;
        out.append(char(lit - 1));
        out.append(raw.mid(i, lit));
        i += lit;
    }
    return out;
}

// Planes one after the other from per-channel byte arrays.
inline QByteArray planes(const std::vector<QByteArray> &channels)
{
    QByteArray out;
    for (const QByteArray &c : channels)
        out.append(c);
    return out;
}
