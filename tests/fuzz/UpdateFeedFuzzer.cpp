// Feeds arbitrary bytes to the update-feed reader, as the feed's server (or
// anyone between it and us) could send them.
#include "LoginHelper/OPXUpdateFeed.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto item = OPXUpdateFeed::newestItem(bytes))
        (void)OPXUpdateFeed::isNewer(*item, QStringLiteral("100"));
    return 0;
}
