#pragma once
// Minutes left as text: "1 hour 2 minutes left". A number is formatted; any
// other value is shown as it is.

#include "core/Formatters/OPXFormatter.h"

class OPXTimeRemainingFormatter : public OPXFormatter {
public:
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
};
