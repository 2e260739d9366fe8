/*
 * Sends numeric values through the shared minute wording with its "left" suffix and hands other
 * values on in their string form.
 */
#include "core/Formatters/OPXTimeRemainingFormatter.h"

#include "core/Formatters/OPXTimeRemaining.h"

namespace {
// Goes by the stored type, not by whether the value could convert: the string "62" is shown
// unchanged, while the integer 62 becomes hours and minutes.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}
} // namespace

std::optional<QString> OPXTimeRemainingFormatter::stringForObjectValue(const QVariant &value) const
{
    if (isNumber(value))
        return OPXTimeRemaining::text(value.toLongLong(), true);
    return value.toString();
}
