#pragma once
// Byte counts as text in decimal units ("12.3 MB"); a missing value shows "--".

#include "core/Formatters/OPXValueTransformer.h"

class QVFileSizeValueTransformer : public OPXValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    QMetaType transformedValueClass() const override { return QMetaType::fromType<qint64>(); }
    // The text itself, shared with OPXFileSizeFormatter.
    static QString sizeText(const QVariant &value);
};
