#pragma once
// How long ago a date was, in words ("3 days ago"); a missing value shows
// "not determined". Dates are measured against tw::Clock.

#include "core/Formatters/OPXValueTransformer.h"

#include <QDateTime>

class OPXLastDateAccessTransformer : public OPXValueTransformer {
public:
    QVariant transformedValue(const QVariant &value) const override;
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QDateTime>(); }

    // The phrase for `date` seen from `now`.
    static QString relativePhrase(const QDateTime &date, const QDateTime &now);
};
