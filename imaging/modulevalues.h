#pragma once
// Module values the imaging code reads and the main window sets: the thumbnail box and caption
// (from the "With" settings) and the screen's twips per pixel. One thread sets and reads them.
#include <QString>
#include <QtGlobal>

namespace PicDataModule {
// The thumbnail box in twips (the width and height settings in pixels times TwipsPerPixel).
extern qint32 ThumbW;
extern qint32 ThumbH;
// Twips per screen pixel. Starts at 15 (96 dots per inch) rather than 0 so that surfaces made
// before start-up computes it still have a usable pixel size.
extern float TwipsPerPixel;
} // namespace PicDataModule

namespace ModuleXieZi {
// The caption written on JPEG and TIFF thumbnails; may be empty.
extern QString ThumbCaption;
} // namespace ModuleXieZi
