#pragma once
// A gradient pop-up cell whose bezel is one of the design's tones.

#include "core/ui/Controls/OPXGradientPopUpButtonCell.h"

class OPXColoredPopUpButtonCell : public OPXGradientPopUpButtonCell {
public:
    quint64 tone() const { return m_tone; }
    void setTone(quint64 tone) { m_tone = tone; }

    void drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool highlighted) const override;

private:
    quint64 m_tone = 0;
};
