/*
 * Makes a QCheckBox read and write the numbers 0, 1 and 2 for its three states, and keeps clicks
 * moving only between unticked and ticked.
 */
#include "window/vbcheckbox.h"

VbCheckBox::VbCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent)
{
    setTristate(true);
    // stateChanged also fires for setCheckState from setValue, so valueChanged follows changes
    // made from code as well.
    connect(this, &QCheckBox::stateChanged, this, &VbCheckBox::valueChanged);
}

int VbCheckBox::value() const
{
    switch (checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void VbCheckBox::setValue(int v)
{
    setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void VbCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}
