#pragma once
// A gradient button in one of the design's five tones: grey by default, blue
// for a tool's main action (makePurple). Its title is bold 14-point text,
// white on blue and dark grey on every other tone. Main thread only.

#include "CommonUI/ui/LUNGradientButton.h"
#include "core/Design/OPXTones.h"

class OPXColoredButtonCell;

class OPXColoredButton : public LUNGradientButton {
    Q_OBJECT
public:
    explicit OPXColoredButton(QWidget *parent = nullptr);
    explicit OPXColoredButton(const QString &title, QWidget *parent = nullptr);

    quint64 tone() const;
    void setTone(quint64 tone);
    void makePurple() { setTone(OPXToneBlue); }

    // Keeps position and height; the width becomes the title's width rounded
    // up plus 44.
    void sizeToFit();
    QSize sizeHint() const override;

private:
    OPXColoredButtonCell *coloredCell() const;
};
