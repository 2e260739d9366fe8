/*
 * Sets up a flat tree whose groups the user cannot fold, and filters the keys that would fold
 * them. Code can still call expand(), since only expansion by the user is switched off.
 */
#include "core/ui/MainWindow/QVPellamyOutlineView.h"

#include <QHeaderView>
#include <QKeyEvent>

QVPellamyOutlineView::QVPellamyOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    // Holds because the delegate gives group and tool rows the same kRowHeight.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
}

QVPellamyOutlineView::~QVPellamyOutlineView() = default;

void QVPellamyOutlineView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Space:
        // Accepted without the base call, so the key does not pass on to the parent widget either.
        event->accept();
        return;
    default:
        QTreeView::keyPressEvent(event);
    }
}
