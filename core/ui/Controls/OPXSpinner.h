#pragma once
// The busy indicator of a tool's sidebar row: a turning arc drawn by itself,
// instead of the style's busy bar, which at a row's 24 x 24 points reads as a
// filled square. It turns only while it is shown.

#include <QProgressBar>

class QTimer;

class OPXSpinner : public QProgressBar {
    Q_OBJECT

public:
    explicit OPXSpinner(QWidget *parent = nullptr);

    // The arc's current start angle, in degrees.
    int angle() const { return m_angle; }
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};
