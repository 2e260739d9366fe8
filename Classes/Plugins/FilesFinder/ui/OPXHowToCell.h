#pragma once
// Draws one how-to step (an OPXHowToStep in the model's StepRole): a numbered
// square joined to the step above by a notch, and the step's text beside it.
// The geometry comes from howToCellGeometry. Main thread.

#include <QStyledItemDelegate>

class OPXHowToCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
