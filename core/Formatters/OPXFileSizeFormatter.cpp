/*
 * Delegates to the transformer's static sizeText(), so fields and columns show the same wording.
 */
#include "core/Formatters/OPXFileSizeFormatter.h"

#include "core/Formatters/QVFileSizeValueTransformer.h"

std::optional<QString> OPXFileSizeFormatter::stringForObjectValue(const QVariant &value) const
{
    return QVFileSizeValueTransformer::sizeText(value);
}
