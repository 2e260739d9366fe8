#pragma once
// The size row's value formatter: a partial text stands when it is empty or
// reads as one whole number (blanks around it and a leading sign allowed).
// Stateless; any thread.

#include "core/Formatters/OPXFormatter.h"

class QVOnlyIntegerValueFormatter : public OPXFormatter {
public:
    std::optional<QString> stringForObjectValue(const QVariant &value) const override;
    bool isPartialStringValid(const QString &partial) const override;
};
