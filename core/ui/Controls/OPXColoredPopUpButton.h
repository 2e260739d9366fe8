#pragma once
// A pop-up button in one of the design's tones (grey by default). The title
// stays dark grey whatever the tone. Main thread.

#include "core/ui/Controls/OPXGradientPopUpButton.h"

class OPXColoredPopUpButton : public OPXGradientPopUpButton {
    Q_OBJECT
public:
    explicit OPXColoredPopUpButton(QWidget *parent = nullptr);

    quint64 tone() const;
    void setTone(quint64 tone);
};
