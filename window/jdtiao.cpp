/*
 * Draws a two-layer progress bar from two coloured child widgets. Picture1 fills the whole
 * control, and Picture2 lies over its left part with a width set by ShowJDT. Every resize resets
 * both widgets to full size and hides the bar until the next ShowJDT call.
 */
#include "window/jdtiao.h"

#include "imaging/vbcolour.h"
#include "platform/program.h"
#include "platform/textrules.h"

#include <cmath>

namespace {
QWidget *colouredBox(QWidget *parent, quint32 vb)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, vbColour(vb));
    w->setPalette(p);
    return w;
}
} // namespace

JDTiao::JDTiao(QWidget *parent) : QWidget(parent)
{
    Picture1 = colouredBox(this, 0xFFFFFF);
    Picture2 = colouredBox(this, 0x400000);
    Picture2->hide();
}

void JDTiao::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Picture1->setGeometry(0, 0, width(), height());
    Picture2->setGeometry(0, 0, width(), height());
    Picture2->hide();
}

void JDTiao::ShowJDT(qint32 maxI, qint32 danQianI)
{
    if (danQianI >= maxI) {
        Picture2->resize(Picture1->width(), Picture1->height());
        Picture2->hide();
    } else {
        // The width is computed in double, so a zero total that reaches this branch gives a
        // non-finite width, which the check skips. For example, a 200-pixel track at position 3 of
        // 8 gives a bar 75 pixels wide.
        const double w = double(Picture1->width()) * (double(danQianI) / double(maxI));
        if (std::isfinite(w) && w >= 0)
            Picture2->resize(int(platform::roundHalfEven(w)), Picture1->height());
        Picture2->show();
    }
    platform::pumpEvents();
}
