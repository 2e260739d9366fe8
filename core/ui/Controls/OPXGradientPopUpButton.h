#pragma once
// A pop-up button (combo box) painted with the gradient bezel. Main thread.

#include "core/ui/Controls/OPXGradientPopUpButtonCell.h"

#include <QComboBox>
#include <memory>

class OPXGradientPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit OPXGradientPopUpButton(QWidget *parent = nullptr);
    ~OPXGradientPopUpButton() override;

    OPXGradientPopUpButtonCell *cell() const { return m_cell.get(); }

    // Sizes the button as Qt would, then restores the height it had.
    void sizeToFit();

protected:
    OPXGradientPopUpButton(std::unique_ptr<OPXGradientPopUpButtonCell> cell, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<OPXGradientPopUpButtonCell> m_cell;
};
