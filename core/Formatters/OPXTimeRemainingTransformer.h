#pragma once
// Minutes as text: "1 hour 2 minutes"; a missing value counts as 0.

#include "core/Formatters/OPXValueTransformer.h"

class OPXTimeRemainingTransformer : public OPXValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    QMetaType transformedValueClass() const override { return QMetaType::fromType<qint64>(); }
};
