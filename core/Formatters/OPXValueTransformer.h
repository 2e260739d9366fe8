#pragma once
// A one-way value transformer for bound columns and fields: turns a model
// value into what the view shows. Stateless; any thread. An invalid QVariant
// is a missing value.

#include <QMetaType>
#include <QVariant>

class OPXValueTransformer {
public:
    virtual ~OPXValueTransformer() = default;
    virtual QVariant transformedValue(const QVariant &value) const = 0;
    virtual QMetaType transformedValueClass() const = 0;
    static bool allowsReverseTransformation() { return false; }
};
