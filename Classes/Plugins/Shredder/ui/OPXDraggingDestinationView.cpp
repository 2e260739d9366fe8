/*
 * Takes dropped local files and folders and passes their paths to a delegate. A drag is screened
 * on entry, which also switches the highlight on; leaving, dropping or unregistering switches it
 * off. The paths are read only at the drop, stored, and then handed on. The bordered form uses a
 * child view as the highlight, and that view's visibility is the only record of the highlighted
 * state.
 */
#include "Classes/Plugins/Shredder/ui/OPXDraggingDestinationView.h"

#include "core/ui/Controls/OPXBorderedView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

OPXDraggingDestinationView::OPXDraggingDestinationView(QWidget *parent) : QWidget(parent)
{
    registerForDragging();
}

void OPXDraggingDestinationView::registerForDragging()
{
    setAcceptDrops(true);
}

void OPXDraggingDestinationView::unregisterForDragging()
{
    setAcceptDrops(false);
    setHighlighted(false);
}

QStringList OPXDraggingDestinationView::pathsFromMimeData(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool OPXDraggingDestinationView::readFromMimeData(const QMimeData *data)
{
    // Replaces the earlier list even when the data yields no path, so paths() is empty after a
    // failed read.
    m_paths = pathsFromMimeData(data);
    return !m_paths.isEmpty();
}

bool OPXDraggingDestinationView::acceptsDragFrom(const QObject *source) const
{
    // Qt reports a source only for drags begun in this application, so a drag from another program
    // has none and is welcome.
    if (!source)
        return true;
    if (source == this)
        return false;
    const auto *widget = qobject_cast<const QWidget *>(source);
    return !(widget && isAncestorOf(widget));
}

void OPXDraggingDestinationView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the presence of URLs is tested here: a dragged web link is accepted and highlighted,
    // and refused in dropEvent once no local path comes out of it.
    if (!acceptsDragFrom(event->source()) || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setHighlighted(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OPXDraggingDestinationView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void OPXDraggingDestinationView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void OPXDraggingDestinationView::dropEvent(QDropEvent *event)
{
    // A drag that ends in a drop sends no leave event, so the highlight has to be cleared here.
    setHighlighted(false);
    if (!readFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    notifyDelegate();
}

void OPXDraggingDestinationView::notifyDelegate()
{
    if (m_delegate)
        m_delegate->draggingDestinationViewDidReceivePaths(this, m_paths);
}

// --- Bordered form -----------------------------------------------------------

OPXBorderedDraggingDestinationView::OPXBorderedDraggingDestinationView(QWidget *parent)
    : OPXDraggingDestinationView(parent), m_borderView(new OPXBorderedView(this))
{
    // The border lies over the zone; without this it would take mouse events meant for what is
    // beneath it.
    m_borderView->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeBorder();
    setHighlighted(false);
}

void OPXBorderedDraggingDestinationView::setBorderIndent(double indent)
{
    m_borderIndent = indent;
    placeBorder();
}

void OPXBorderedDraggingDestinationView::placeBorder()
{
    const int indent = qRound(m_borderIndent);
    // The indent counts on both sides, and the size stops at zero: with width 10 and indent 8 the
    // border is 0 wide, not -6.
    m_borderView->setGeometry(indent, indent, qMax(0, width() - 2 * indent), qMax(0, height() - 2 * indent));
}

void OPXBorderedDraggingDestinationView::resizeEvent(QResizeEvent *event)
{
    OPXDraggingDestinationView::resizeEvent(event);
    // No layout manages the border, so it must be placed again at each size change.
    placeBorder();
}

QColor OPXBorderedDraggingDestinationView::borderColor() const { return m_borderView->borderColor(); }
void OPXBorderedDraggingDestinationView::setBorderColor(const QColor &color) { m_borderView->setBorderColor(color); }
double OPXBorderedDraggingDestinationView::borderWidth() const { return m_borderView->borderWidth(); }
void OPXBorderedDraggingDestinationView::setBorderWidth(double width) { m_borderView->setBorderWidth(width); }
double OPXBorderedDraggingDestinationView::cornerRadius() const { return m_borderView->cornerRadius(); }
void OPXBorderedDraggingDestinationView::setCornerRadius(double radius) { m_borderView->setCornerRadius(radius); }

void OPXBorderedDraggingDestinationView::setHighlighted(bool highlighted)
{
    m_borderView->setVisible(highlighted);
}

bool OPXBorderedDraggingDestinationView::isHighlighted() const
{
    // isHidden() reads the border's own flag; isVisible() would also be false while the window is
    // off screen.
    return !m_borderView->isHidden();
}
