#pragma once
// A text cell whose text is centred vertically (and pushed to the right edge
// when right-aligned) within the drawing rectangle of OPXTextFieldCell.

#include "core/ui/Controls/OPXTextFieldCell.h"

class QVVerticallyCenteredTextFieldCell : public OPXTextFieldCell {
    Q_OBJECT
public:
    using OPXTextFieldCell::OPXTextFieldCell;
    QRectF drawingRectForBounds(const QRectF &bounds, const QStyleOptionViewItem &option) const override;
};
