/*
 * Paints a check box as a rounded track with a round knob: left when off, right when on and
 * centred when mixed. The track takes the palette's highlight or mid colour and fades when
 * disabled, and a ring marks focus. A fixed size hint and a whole-widget hit test make it one
 * clickable block.
 */
#include "switch_control.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int TrackWidth = 38;
constexpr int TrackHeight = 22;
constexpr int KnobMargin = 2;

} // namespace

SwitchControl::SwitchControl(QWidget *parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
}

bool SwitchControl::isOn() const
{
    return checkState() == Qt::Checked;
}

QSize SwitchControl::sizeHint() const
{
    // The two extra pixels leave a one-pixel border around the 38 by 22 track for the focus ring,
    // which is drawn half a pixel outside it.
    return {TrackWidth + 2, TrackHeight + 2};
}

QSize SwitchControl::minimumSizeHint() const
{
    return sizeHint();
}

bool SwitchControl::hitButton(const QPoint &pos) const
{
    // Any press inside the widget counts, since there is no separate indicator or text to hit.
    return rect().contains(pos);
}

void SwitchControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF track(1, (height() - TrackHeight) / 2.0, TrackWidth, TrackHeight);
    const qreal radius = TrackHeight / 2.0;
    const QPalette &colors = palette();
    const Qt::CheckState state = checkState();

    QColor fill = state == Qt::Checked ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid);
    if (!isEnabled())
        fill.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobSize = TrackHeight - 2 * KnobMargin;
    const qreal left = track.left() + KnobMargin;
    // With the 22-pixel track the knob is 18 across, left is 1+2=3 and right is 39-2-18=19, so the
    // mixed state puts the knob at 11.
    const qreal right = track.right() - KnobMargin - knobSize;
    // The mixed state parks the knob in the middle, as a switch does that is neither on nor off.
    const qreal x = state == Qt::Checked ? right : state == Qt::PartiallyChecked ? (left + right) / 2 : left;
    QColor knob = colors.color(QPalette::Base);
    if (!isEnabled())
        knob = knob.darker(105);
    painter.setBrush(knob);
    painter.setPen(QPen(colors.color(QPalette::Mid).darker(120), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + KnobMargin, knobSize, knobSize));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}
