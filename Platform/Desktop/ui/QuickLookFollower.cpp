/*
 * Connects an item view to the quick preview through an event filter for the Space key and a
 * connection to the selection model; both call the path function anew, so they pass on the current
 * selection.
 */
#include "Platform/Desktop/ui/QuickLookFollower.h"

#include "Platform/Desktop/ui/QuickLook.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace tw {

QuickLookFollower::QuickLookFollower(QAbstractItemView *view, std::function<QStringList()> selectedPaths)
    : QObject(view)
    , m_view(view)
    , m_selectedPaths(std::move(selectedPaths))
{
    view->installEventFilter(this);
    if (QItemSelectionModel *selection = view->selectionModel()) {
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                [this] { quickLookSelectionChanged(m_selectedPaths()); });
    }
}

bool QuickLookFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggleQuickLook(m_selectedPaths(), m_view);
            // Consumed here, or the view would also act on Space, for example by changing its
            // selection.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tw
