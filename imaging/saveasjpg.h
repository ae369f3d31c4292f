#pragma once
// Writes a picture as a JPEG file (the thumbnail exports and the upload save at quality 80).
#include <QImage>
#include <QString>

namespace SaveAsJpg {

// Saves pic to fileName at quality 0..100 (higher is better), replacing a file of that name.
// The file is written beside its final name and put in place when complete, so a failed save
// leaves an existing file as it was. False, with nothing written, for a null picture, a folder
// that does not exist or a file that cannot be written. The alpha channel is dropped.
// A null picture stands for a picture that has no bitmap at all: a failure of the caller's own
// step (the exports end with their error message), unlike an unwritable file, which the exports
// pass over; a caller that must tell the two apart checks isNull() before saving.
bool SaveJpg(const QImage &pic, const QString &fileName, quint8 quality);

} // namespace SaveAsJpg
