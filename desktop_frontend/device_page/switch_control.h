#pragma once

#include <QCheckBox>

// An on/off switch drawn as a sliding knob. It stays a check box underneath, so its third (mixed) state exists
// and reads as not on.
class SwitchControl : public QCheckBox
{
    Q_OBJECT

public:
    explicit SwitchControl(QWidget *parent = nullptr);

    // True only in the on state.
    bool isOn() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
