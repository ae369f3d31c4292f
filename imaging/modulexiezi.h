#pragma once
// Caption drawing on thumbnails: a text in a font, pixel size and ARGB colour, laid out in a
// rectangle of the surface (near alignment, top line first), wrapped at the rectangle's width (at
// word boundaries, inside a word when it is wider than the rectangle) and clipped to it,
// antialiased over the picture. The caller's caption is ModuleXieZi::ThumbCaption (modulevalues.h).
#include "imaging/modulevalues.h"
#include "imaging/surface.h"

#include <QString>

#include <optional>

namespace ModuleXieZi {

// Draws text on pic. The rectangle comes as top, height, left, width (in that order), in pixels.
// First starts the text service (mGdip::StartGdip), which ends the program with
// "GDI+ 初始化错误。程序即将关闭。" when it cannot start. Anything else that fails leaves the picture
// without the text, silently: a font family that is not installed, a colour text that is not a
// number, a size of 0 or less, a surface without content. An empty text draws nothing.
void DrawTextGdip(Surface &pic, const QString &text, const QString &fontName, qint32 size,
                  const QString &colour, qint32 y, qint32 height, qint32 x, qint32 width);

// The 32-bit value of a colour text: "&H" and 1 to 8 hexadecimal digits, or a decimal number in
// the 32-bit signed range; blanks around it are ignored. The bits are ARGB (alpha in the top
// byte): "&HA0C0C0FF" is alpha 160, red 192, green 192, blue 255.
std::optional<quint32> argbFromText(const QString &colour);

} // namespace ModuleXieZi
