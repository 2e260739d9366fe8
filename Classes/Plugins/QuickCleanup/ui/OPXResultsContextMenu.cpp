/*
 * Attaches a file menu to an item view and decides which rows a right-click acts on. Each request
 * first fixes the list of paths in prepareForClick and then pops up the menu, whose controller
 * gets that stored list back through pathsForMenuController. A later change of the selection does
 * not alter the list until the next click.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXResultsContextMenu.h"

#include "core/ui/Lists/OPXTableMenu.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

OPXResultsContextMenu::OPXResultsContextMenu(QAbstractItemView *view, PathsForRows pathsForRows, Outside outside)
    : QObject(view)
    , m_view(view)
    , m_pathsForRows(std::move(pathsForRows))
    , m_outside(outside)
    , m_controller(new OPXTableMenuController(this))
    , m_menu(new OPXTableMenu(view))
{
    m_controller->setDataSource(this);
    m_menu->setController(m_controller);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        prepareForClick(m_view->indexAt(position));
        m_menu->popup(m_view->viewport()->mapToGlobal(position));
    });
}

QModelIndexList OPXResultsContextMenu::rowsForClick(const QModelIndex &clicked) const
{
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndexList selected = selection ? selection->selectedRows(0) : QModelIndexList();
    if (!clicked.isValid())
        return m_outside == Outside::SelectedRows ? selected : QModelIndexList();
    // Rows are handled by their column 0 index, whichever column was hit. With rows 2 and 5
    // selected, a click on row 5 yields both, and a click on row 7 yields row 7 alone.
    const QModelIndex row = clicked.siblingAtColumn(0);
    if (selection && selection->isRowSelected(row.row(), row.parent()))
        return selected;
    return {row};
}

void OPXResultsContextMenu::prepareForClick(const QModelIndex &clicked)
{
    m_paths = m_pathsForRows ? m_pathsForRows(rowsForClick(clicked)) : QStringList();
    m_paths.removeDuplicates();
}

QStringList OPXResultsContextMenu::pathsForMenuController(OPXTableMenuController *)
{
    return m_paths;
}
