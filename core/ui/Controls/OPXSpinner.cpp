/*
 * Turns a three-quarter arc over a faint full ring. Each timer tick advances m_angle and requests
 * a repaint, which only reads the angle; the show and hide events start and stop the timer.
 */
#include "core/ui/Controls/OPXSpinner.h"

#include <QPainter>
#include <QTimer>

namespace {
// Twelve steps of 30 degrees make a turn, so one takes 960 ms.
constexpr int kStepDegrees = 30;
constexpr int kStepMilliseconds = 80;
} // namespace

OPXSpinner::OPXSpinner(QWidget *parent)
    : QProgressBar(parent)
    , m_timer(new QTimer(this))
{
    setRange(0, 0);
    setTextVisible(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(kStepMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

bool OPXSpinner::isTurning() const
{
    return m_timer->isActive();
}

void OPXSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // The stroke is an eighth of the side, at least 2. With side 24 it is 3, and the circle is
    // inset by 1.5 to 21 across, so the stroke stays inside the widget.
    const qreal pen = qMax(2.0, side / 8.0);
    const QRectF circle(QPointF((width() - side) / 2.0 + pen / 2, (height() - side) / 2.0 + pen / 2),
                        QSizeF(side - pen, side - pen));
    const QColor colour(52, 152, 219);
    QColor track = colour;
    track.setAlpha(60);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(circle);
    painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
    // Angles of QPainter::drawArc are in 1/16 degree, counter-clockwise;
    // turn clockwise.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}

void OPXSpinner::showEvent(QShowEvent *event)
{
    QProgressBar::showEvent(event);
    m_timer->start();
}

void OPXSpinner::hideEvent(QHideEvent *event)
{
    // m_angle is kept, so the next show resumes from it.
    QProgressBar::hideEvent(event);
    m_timer->stop();
}
