#pragma once
// The cell of a coloured button: a gradient button cell whose bezel is one of
// the design's tones.

#include "CommonUI/ui/LUNGradientButtonCell.h"

#include <atomic>

class OPXColoredButtonCell : public LUNGradientButtonCell {
public:
    quint64 tone() const { return m_tone; }
    void setTone(quint64 tone) { m_tone = tone; }

    void drawBezel(QPainter &painter, const QRectF &frame, bool enabled, bool highlighted) const override;

private:
    std::atomic<quint64> m_tone{0};
};
