#pragma once
// What the login-items table's delegate (the tool) answers for a row's hover
// buttons: plus (add an application after the row's item) and minus (remove
// the row's item).

#include <QtGlobal>

class QVMouseTrackingTableView;
class QVLoginItemCell;

class QVLoginItemPluginTableViewDelegate {
public:
    virtual ~QVLoginItemPluginTableViewDelegate() = default;
    virtual void tableViewDidSelectedAddLoginItemButtonInCell(QVMouseTrackingTableView *table, QVLoginItemCell *cell,
                                                              qint64 row) = 0;
    virtual void tableViewDidSelectedRemoveLoginItemButtonInCell(QVMouseTrackingTableView *table,
                                                                 QVLoginItemCell *cell, qint64 row) = 0;
};
