#pragma once
// A check box with the three values the system uses: 0 unticked, 1 ticked, 2 grey. Only code sets
// the grey value; a click goes from 0 to 1 and from 1 or 2 to 0. valueChanged is emitted for every
// change of the value, by a click or by code, before the setter returns.
#include <QCheckBox>

class VbCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit VbCheckBox(const QString &text, QWidget *parent = nullptr);

    int value() const;
    void setValue(int v);
    QString valueText() const { return QString::number(value()); }

signals:
    void valueChanged();

protected:
    void nextCheckState() override;
};
