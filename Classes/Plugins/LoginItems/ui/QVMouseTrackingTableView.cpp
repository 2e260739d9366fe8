/*
 * Remembers the cell under the pointer and repaints the viewport when it changes. Mouse moves and
 * resizes lead to mouseMovedTo(), which acts only on a new cell, while entering and leaving
 * repaint directly.
 */
#include "Classes/Plugins/LoginItems/ui/QVMouseTrackingTableView.h"

#include <QCursor>
#include <QMouseEvent>

QVMouseTrackingTableView::QVMouseTrackingTableView(QWidget *parent)
    : QTableView(parent)
{
    createTrackingArea();
}

void QVMouseTrackingTableView::createTrackingArea()
{
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // After a resize another cell may lie under a pointer that has not moved, and no move event
    // would tell of it.
    if (viewport()->underMouse())
        mouseMovedTo(viewport()->mapFromGlobal(QCursor::pos()));
}

void QVMouseTrackingTableView::mouseMovedTo(const QPoint &point)
{
    const qint64 row = rowAt(point.y());
    const qint64 column = columnAt(point.x());
    if (row == m_rowNum && column == m_colNum)
        return;
    m_rowNum = row;
    m_colNum = column;
    reloadData();
}

void QVMouseTrackingTableView::mouseEntered()
{
    reloadData();
}

void QVMouseTrackingTableView::mouseExited()
{
    // The same value rowAt() gives where there is no row, so re-entering over a row counts as a
    // change.
    m_rowNum = -1;
    reloadData();
}

void QVMouseTrackingTableView::mouseMoveEvent(QMouseEvent *event)
{
    mouseMovedTo(event->position().toPoint());
    QTableView::mouseMoveEvent(event);
}

bool QVMouseTrackingTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        mouseEntered();
    else if (event->type() == QEvent::Leave)
        mouseExited();
    return QTableView::viewportEvent(event);
}

void QVMouseTrackingTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    createTrackingArea();
}

void QVMouseTrackingTableView::reloadData()
{
    viewport()->update();
    emit reloaded();
}
