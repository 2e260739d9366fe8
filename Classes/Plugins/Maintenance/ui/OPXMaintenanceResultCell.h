#pragma once
// The run screen's row: the task's full title (bold 14 points, grey while
// pending) over a status line (12 points) — "Pending...", "Task is in
// progress", the task's completion text, or "Completed with error" — and at
// the right a square as high as the content holding the 24 x 24 state image
// ("GreenTick", "WarningRedCircle") or, while the task runs, its spinner
// (placed by the run screen at statusImageRect()). A divider line runs along
// the bottom. Rows come from OPXMaintenanceTaskRowsModel.

#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"

#include <QStyledItemDelegate>

class OPXMaintenanceResultCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QRectF contentRect(const QRectF &cellFrame);
    // The 24 x 24 place of the image or spinner in a cell frame.
    static QRect statusImageRect(const QRect &cellFrame);
    // The status line's text and image name (empty while pending or running).
    static QString statusText(const OPXTaskUIObject &row);
    static QString statusImageName(const OPXTaskUIObject &row);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
