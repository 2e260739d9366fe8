#pragma once
// A pop-up whose face is a three-state check box with the pop-up's arrow
// beside it. Clicking the check box cycles it (mixed → none, none → all,
// all → none); clicking elsewhere opens the menu "All" / "None". Either way
// triggered() follows, after the state is updated; the owner reads state()
// and applies it to its rows, and calls setState() when the rows change by
// other means (the only way to reach the mixed state). Main thread.

#include <QComboBox>

class OPXThreeStatePopup : public QComboBox {
    Q_OBJECT
public:
    enum State { Mixed = -1, Off = 0, On = 1 };
    enum MenuIndex { TitleItem = 0, AllItem = 1, NoneItem = 2, MixedItem = 3 };

    explicit OPXThreeStatePopup(QWidget *parent = nullptr);

    int state() const { return m_state; }
    // Shows the state and selects its menu item; sends nothing.
    void setState(int state);
    void setNextState();
    // Rebuilds the four menu items.
    void updateMenu();
    // The check box's rectangle within the control.
    QRect cellRect() const;
    // The state shown for a selected menu index.
    static int stateForIndex(int index);

    QSize sizeHint() const override { return {44, 22}; }

signals:
    void triggered(OPXThreeStatePopup *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void newAction();
    void synchronizeTitleAndSelectedItem();
    QSize checkBoxSize() const;

    int m_state = Off;
};
