#pragma once
// Path test on a plain list of rows (the shredder's lists outside a
// controller). Any thread that owns the list.

#include "core/Lists/OPXListItem.h"

#include <QList>
#include <memory>

namespace ShredderPlugin {

// True when some row's path equals the string exactly.
template <typename Row>
bool containsItemWithPath(const QList<std::shared_ptr<Row>> &rows, const QString &path)
{
    for (const auto &row : rows) {
        if (row && row->path() == path)
            return true;
    }
    return false;
}

} // namespace ShredderPlugin
