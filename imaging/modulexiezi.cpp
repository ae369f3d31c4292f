/*
 * Draws the caption onto a surface and parses the colour text it is drawn in. DrawTextGdip makes
 * sure the text service has started and reorders its arguments into QRect's left, top, width and
 * height for drawText. drawText resolves the font through mGdip::installedFamily and the colour
 * through argbFromText before painting on the surface's dc().
 */
#include "imaging/modulexiezi.h"

#include "imaging/mgdip.h"
#include "platform/textrules.h"

#include <QFont>
#include <QPainter>
#include <QTextOption>

#include <limits>

namespace {
void drawText(Surface &pic, const QString &text, const QString &fontName, qint32 size,
              const QString &colour, const QRect &rect)
{
    const QString family = mGdip::installedFamily(fontName);
    const auto argb = ModuleXieZi::argbFromText(colour);
    // Every check ends the call before a painter is opened, so any bad input leaves the surface
    // untouched.
    if (family.isEmpty() || !argb || size <= 0 || text.isEmpty() || rect.isEmpty() || pic.dc().isNull())
        return;

    QFont font(family);
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);

    QPainter painter(&pic.dc());
    if (!painter.isActive())
        return;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setClipRect(rect);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(*argb));
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(rect), text, option);
}
} // namespace

namespace ModuleXieZi {

std::optional<quint32> argbFromText(const QString &colour)
{
    const QString t = platform::trimBlanks(colour);
    bool ok = false;
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // More than 8 digits cannot fit in 32 bits: "&H" followed by 9 digits is refused.
        if (digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        const quint32 v = digits.toUInt(&ok, 16);
        return ok ? std::optional<quint32>(v) : std::nullopt;
    }
    // Parsing as 64 bits lets an out-of-range decimal be refused rather than wrapped; a negative
    // value keeps its 32-bit pattern: "-1" gives FFFFFFFF, opaque white.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return quint32(qint32(v));
}

void DrawTextGdip(Surface &pic, const QString &text, const QString &fontName, qint32 size,
                  const QString &colour, qint32 y, qint32 height, qint32 x, qint32 width)
{
    mGdip::StartGdip(true, true, QStringLiteral("GDI+ 初始化错误。程序即将关闭。"), 16,
                     QStringLiteral("初始化错误"));
    // Reached when the start failed and the program has not yet ended: then nothing is drawn.
    if (!mGdip::started())
        return;
    drawText(pic, text, fontName, size, colour, QRect(x, y, width, height));
    pic.Refresh();
}

} // namespace ModuleXieZi
