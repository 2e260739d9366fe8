#pragma once
// A push button whose bezel is a rounded two-colour gradient inside a border.
// The four colours live in the button's cell; the accessors forward to it.
// Main thread only.

#include "LUNCommonUIExport.h"

#include "CommonUI/ui/LUNGradientButtonCell.h"

#include <QPushButton>
#include <memory>

class LUNCOMMONUI_EXPORT LUNGradientButton : public QPushButton {
    Q_OBJECT
public:
    // A button made in code; its cell starts without colours.
    explicit LUNGradientButton(QWidget *parent = nullptr);
    explicit LUNGradientButton(const QString &title, QWidget *parent = nullptr);
    ~LUNGradientButton() override;

    LUNGradientButtonCell *cell() const { return m_cell.get(); }

    QColor titleColor() const { return m_cell->titleColor(); }
    void setTitleColor(const QColor &color);
    QColor gradientColor1() const { return m_cell->gradientColor1(); }
    void setGradientColor1(const QColor &color);
    QColor gradientColor2() const { return m_cell->gradientColor2(); }
    void setGradientColor2(const QColor &color);
    QColor borderColor() const { return m_cell->borderColor(); }
    void setBorderColor(const QColor &color);

protected:
    // For subclasses with a cell of their own.
    LUNGradientButton(std::unique_ptr<LUNGradientButtonCell> cell, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<LUNGradientButtonCell> m_cell;
};
