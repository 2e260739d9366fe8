#pragma once
// The context menu of a results list ("Reveal in Finder", "Open", "Open
// With"): an OPXTableMenu run by an OPXTableMenuController, attached to a
// view. On a right-click the rows to act on are the selected rows when the
// clicked row is one of them, else the clicked row alone; outside any row
// they are the selected rows (or none, when the list asks for that). The
// list turns rows into file paths through `pathsForRows`.
//
// Main thread only; owned by the view it is attached to.

#include "core/ui/Lists/OPXTableMenuController.h"

#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <functional>

class OPXTableMenu;
class QAbstractItemView;

class OPXResultsContextMenu : public QObject, public OPXTableMenuControllerDataSource {
    Q_OBJECT

public:
    using PathsForRows = std::function<QStringList(const QModelIndexList &rows)>;
    enum class Outside { SelectedRows, Nothing };

    OPXResultsContextMenu(QAbstractItemView *view, PathsForRows pathsForRows, Outside outside);

    // The rows a right-click on `clicked` acts on (column 0 of each).
    QModelIndexList rowsForClick(const QModelIndex &clicked) const;
    // Takes the paths for a right-click on `clicked` (what the menu then acts on).
    void prepareForClick(const QModelIndex &clicked);

    QStringList pathsForMenuController(OPXTableMenuController *controller) override;

    OPXTableMenu *menu() const { return m_menu; }
    OPXTableMenuController *controller() const { return m_controller; }

private:
    QAbstractItemView *m_view;
    PathsForRows m_pathsForRows;
    Outside m_outside;
    OPXTableMenuController *m_controller;
    OPXTableMenu *m_menu;
    QStringList m_paths;
};
