// Feeds arbitrary bytes to the old text form of property lists and to string
// tables (text in UTF-8 or UTF-16, or a binary or XML list), as a bundle's
// .strings file or a preference file could hold them.
#include "Platform/Foundation/OpenStepPropertyList.h"
#include "Platform/Foundation/StringTable.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)tw::StringTable::fromData(bytes);
    const QString text = QString::fromUtf8(bytes);
    (void)tw::propertyListFromOpenStepText(text);
    (void)tw::stringTableFromText(text);
    return 0;
}
