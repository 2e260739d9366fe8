#pragma once
// An on/off switch: a pill-shaped body (accent blue with a grey outline when
// on, light grey when off) with a white round knob at the right when on and at
// the left when off. The cell paints into any frame (list rows); the
// OPXSwitchButton widget carries one. Main thread.

#include <QRectF>

class QPainter;

class OPXSwitchButtonCell {
public:
    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }
    // Moves to the next state and does nothing else.
    void performClick() { m_on = !m_on; }

    void draw(QPainter &painter, const QRectF &frame) const;
    void drawBackground(QPainter &painter, const QRectF &frame) const;
    void drawSlider(QPainter &painter, const QRectF &frame) const;

private:
    bool m_on = false;
};
