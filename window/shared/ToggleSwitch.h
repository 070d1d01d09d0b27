#pragma once

#include <QAbstractButton>

// An on/off switch without a label, drawn as a track with a sliding knob. Clicking or pressing space flips it and
// emits `toggled`; a disabled switch shows its state but cannot be flipped.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // Room around the track for the focus ring, so the ring is never clipped by the switch's own edge.
    static constexpr int focusMargin = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
