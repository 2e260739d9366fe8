#pragma once
// The pop-up of the three secure levels, in level order: "Quick",
// "Recommended", "Comprehensive". The selected index is the level sent to
// the helper. It shows the stored level when made (a stored level outside
// 0–2 shows "Quick"); storing a new choice is the screen's business.
// Main thread.

#include "core/ui/Controls/OPXColoredPopUpButton.h"

class OPXSecureLevelPopUpButton : public OPXColoredPopUpButton {
    Q_OBJECT
public:
    explicit OPXSecureLevelPopUpButton(QWidget *parent = nullptr);

    // The selected level, 0 to 2.
    qint64 secureLevel() const;

private:
    void commonInit();
};
