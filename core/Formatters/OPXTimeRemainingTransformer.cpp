/*
 * Feeds the shared minute wording without its suffix, putting zero in place of an invalid value.
 */
#include "core/Formatters/OPXTimeRemainingTransformer.h"

#include "core/Formatters/OPXTimeRemaining.h"

QVariant OPXTimeRemainingTransformer::transformedValue(const QVariant &value) const
{
    return OPXTimeRemaining::text(value.isValid() ? value.toLongLong() : 0, false);
}
