#pragma once
// Whether a file URL (or path) names something that exists now; false for a
// missing value.

#include "core/Formatters/OPXValueTransformer.h"

#include <QMetaType>
#include <QUrl>

class OPXIsFileExistTransformer : public OPXValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QUrl>(); }
};
