#pragma once
// A fast writer of the thumbnails' lossless pictures as standard PNG files.
//
// Qt's PNG writer lets libpng try every row filter on every row and deflates with zlib; on the
// small pictures of a shoot that was a fifth of an import's work. This writer gives every row the
// "Sub" filter (each byte less the byte of the same colour to its left) and deflates the whole
// picture at once with libdeflate's fastest level, which compresses photographs a little better
// than zlib's fastest level in less than half the time.
//
// It writes what Qt's writer writes for an opaque 32-bit picture (QImage::Format_RGB32): an 8-bit
// RGB PNG (colour type 2, not interlaced) with a pHYs chunk when the picture has a resolution, so
// any PNG reader, Qt's included, decodes it to the same pixels and resolution as the file Qt's
// writer would have made. Pictures with more than that to keep (another format, an alpha channel,
// a colour space, texts, an offset) are left to Qt's writer: encodeRgb32 gives nothing for them.
#include <QByteArray>
#include <QImage>

#include <optional>

namespace PngWriter {

// The PNG file of picture, or nothing when the picture is not one this writer keeps whole. The
// calling thread keeps its work buffers for its next picture, until releaseThreadBuffers.
std::optional<QByteArray> encodeRgb32(const QImage &picture);
// Frees the calling thread's work buffers and compressor (a worker at the end of its run of
// thumbnails): a pooled thread then keeps none of them until its own end, which the process
// cannot join.
void releaseThreadBuffers();

} // namespace PngWriter
