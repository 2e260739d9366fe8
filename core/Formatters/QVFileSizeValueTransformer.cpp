/*
 * Holds the byte-count wording behind both the transformer and the field formatter.
 */
#include "core/Formatters/QVFileSizeValueTransformer.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/StringTable.h"

QString QVFileSizeValueTransformer::sizeText(const QVariant &value)
{
    // Without this test a missing value would convert to 0 and read as a real size.
    if (!value.isValid() || value.isNull())
        return tw::localizedString(QStringLiteral("--"));
    return LUNByteCountFormatter::stringFromByteCount(value.toLongLong(), 0);
}

QVariant QVFileSizeValueTransformer::transformedValue(const QVariant &value) const
{
    return sizeText(value);
}
