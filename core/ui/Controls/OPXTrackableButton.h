#pragma once
// A flat button that tints itself while the pointer is over it and then shows
// its alternate image, when it has one. Main thread.

#include "core/ui/Controls/OPXTrackableButtonCell.h"

#include <QAbstractButton>

class OPXTrackableButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OPXTrackableButton(QWidget *parent = nullptr);

    OPXTrackableButtonCell &cell() { return m_cell; }
    const OPXTrackableButtonCell &cell() const { return m_cell; }
    void setImage(const QIcon &image);
    void setAlternateImage(const QIcon &image);
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    OPXTrackableButtonCell m_cell;
};
