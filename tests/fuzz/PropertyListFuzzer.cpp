// Feeds arbitrary bytes to the property-list reader as a file on disk could
// hold them (binary or XML, and the old text form through the lint the
// broken-preferences cleaner uses), then to the keyed unarchiver that reads
// restore-point records. A list that reads back must write and read again.
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Foundation/PropertyList.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariant value = tw::propertyListFromData(bytes);
    if (value.isValid()) {
        const QByteArray binary = tw::dataFromPropertyList(value, tw::PropertyListFormat::Binary);
        if (!binary.isEmpty() && !tw::propertyListFromData(binary).isValid())
            std::abort(); // what we wrote must read back
        (void)tw::KeyedUnarchiver::unarchiveObject(bytes);
    }
    return 0;
}
