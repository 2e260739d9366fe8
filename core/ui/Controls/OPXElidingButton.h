#pragma once
// A push button whose title, when the button is given less room than the
// title needs (a row of buttons in a narrow window), shows the longest
// beginning that fits followed by "…", and the whole title as the tool tip.
// text() stays the whole title; the tool tip is the button's own (set here,
// cleared again once the title fits). Main thread.

#include <QPushButton>

class OPXElidingButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The title as drawn at the current width.
    QString displayedText() const;
    bool isElided() const { return displayedText() != text(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();
    // The width the style gives the title at the button's current width.
    int textRoom() const;

    bool m_toolTipIsOurs = false;
};
