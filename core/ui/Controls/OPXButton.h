#pragma once
// A push button that leaves more room around its title: with the rounded
// bezel, fitting its size widens it by 12 points.

#include <QPushButton>

class OPXButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    bool hasRoundedBezel() const { return m_roundedBezel; }
    void setRoundedBezel(bool rounded) { m_roundedBezel = rounded; }

    // Fits the button to its contents; keeps its position.
    void sizeToFit();

private:
    bool m_roundedBezel = true;
};
