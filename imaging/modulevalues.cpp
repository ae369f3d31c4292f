/*
 * Storage for the module values; the thumbnail box is 0 x 0 until set.
 */
#include "imaging/modulevalues.h"

namespace PicDataModule {
qint32 ThumbW = 0;
qint32 ThumbH = 0;
float TwipsPerPixel = 15.0f;
} // namespace PicDataModule

namespace ModuleXieZi {
QString ThumbCaption;
} // namespace ModuleXieZi
