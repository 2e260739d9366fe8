#pragma once
// Byte counts as text, exactly as QVFileSizeValueTransformer words them.

#include "core/Formatters/OPXFormatter.h"

class OPXFileSizeFormatter : public OPXFormatter {
public:
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
};
