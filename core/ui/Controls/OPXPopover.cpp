/*
 * Places the bubble on the screen and paints it. showRelativeTo sizes the window around the
 * content and stores the chosen side and the arrow's x, and paintEvent draws from those two, so
 * the content needs its final size before the call.
 */
#include "core/ui/Controls/OPXPopover.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>

OPXPopover::OPXPopover(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_content->setParent(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
}

void OPXPopover::showRelativeTo(QWidget *anchor)
{
    const QSize inner = m_content->size();
    // One pixel of border on each side plus the arrow's height: content of 200 x 100 gives a
    // window of 202 x 111.
    const QSize outer(inner.width() + 2, inner.height() + kArrowHeight + 2);
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);

    m_pointsDown = anchorRect.top() - outer.height() >= available.top();
    int x = anchorRect.center().x() - outer.width() / 2;
    // The inner qMax keeps the upper bound from dropping below the lower one when the bubble is
    // wider than the screen; it then starts at the left edge.
    x = qBound(available.left(), x, qMax(available.left(), available.right() - outer.width()));
    const int y = m_pointsDown ? anchorRect.top() - outer.height() : anchorRect.bottom() + 1;
    // The arrow keeps to the anchor's centre even when the window was shifted sideways, but stays
    // 15 pixels from either end so its base clears the rounded corners.
    m_arrowX = qBound(kRadius + kArrowHeight, anchorRect.center().x() - x, outer.width() - kRadius - kArrowHeight);

    resize(outer);
    m_content->move(1, m_pointsDown ? 1 : kArrowHeight + 1);
    move(x, y);
    show();
}

void OPXPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = m_pointsDown ? QRectF(0.5, 0.5, width() - 1.0, height() - kArrowHeight - 1.0)
                                     : QRectF(0.5, kArrowHeight + 0.5, width() - 1.0, height() - kArrowHeight - 1.0);
    QPainterPath bubble;
    bubble.addRoundedRect(body, kRadius, kRadius);
    QPainterPath arrow;
    if (m_pointsDown) {
        // The base reaches one pixel into the body, so that the union has a single outline with no
        // line across the arrow.
        arrow.moveTo(m_arrowX - kArrowHeight, body.bottom() - 1);
        arrow.lineTo(m_arrowX, height() - 0.5);
        arrow.lineTo(m_arrowX + kArrowHeight, body.bottom() - 1);
    } else {
        arrow.moveTo(m_arrowX - kArrowHeight, body.top() + 1);
        arrow.lineTo(m_arrowX, 0.5);
        arrow.lineTo(m_arrowX + kArrowHeight, body.top() + 1);
    }
    arrow.closeSubpath();
    bubble = bubble.united(arrow);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawPath(bubble);
}
