#pragma once
// Writes a picture as a JPEG file (the thumbnail exports and the upload save at quality 80).
#include "platform/atomicfile.h"

#include <QImage>
#include <QString>

namespace SaveAsJpg {

// Saves pic to fileName at quality 0..100 (higher is better). The JPEG is encoded first and the
// file written whole through platform::AtomicFile: a write that fails (a full disk, a file-size
// limit) leaves no file, or an existing file as it was, and never writes through a symlink.
// Replace replaces a regular file of that name; NoReplace leaves any entry of that name alone
// and fails. False, with nothing written, for a null picture, a folder that does not exist or a
// file that cannot be written whole. The alpha channel is dropped.
// A null picture stands for a picture that has no bitmap at all: a failure of the caller's own
// step (the exports end with their error message); a caller that must tell it apart from an
// unwritable file checks isNull() before saving.
bool SaveJpg(const QImage &pic, const QString &fileName, quint8 quality,
             platform::Placement placement = platform::Placement::Replace);
// The JPEG SaveJpg writes, encoded in memory; empty for a null picture or a failed encoding.
QByteArray encodeJpg(const QImage &pic, quint8 quality);

} // namespace SaveAsJpg
