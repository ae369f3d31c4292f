#pragma once
// The progress bar of long runs: a white track with a dark blue bar over its left part. ShowJDT
// also hands control to the event dispatcher once, so the window repaints and stays usable while
// a run works through the list (see RunGuard, workspace/runguard.h, for what it refuses meanwhile).
#include <QWidget>

class JDTiao : public QWidget
{
    Q_OBJECT
public:
    explicit JDTiao(QWidget *parent = nullptr);

    // maxI is the total, danQianI the 1-based position. At or past the total the bar takes the
    // track's width and is hidden; otherwise it takes track width x danQianI / maxI and is shown.
    // A width that cannot be computed or is negative keeps the bar's previous width, shown.
    void ShowJDT(qint32 maxI, qint32 danQianI);

    QWidget *Picture1 = nullptr; // the track
    QWidget *Picture2 = nullptr; // the bar

protected:
    void resizeEvent(QResizeEvent *event) override;
};
