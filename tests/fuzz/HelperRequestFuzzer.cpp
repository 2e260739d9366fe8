// Feeds arbitrary bytes to the helper's message reader and request parser,
// as a peer on the helper's socket could: frames are split off, decoded,
// and each message's target, selector and argument archive are parsed.
// Nothing is dispatched.
#include "FileSystemHelper/Components/ServerComponents/LUNServerArgumentsParser.h"
#include "Platform/XPC/XPCFrame.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    tw::xpc::FrameReader reader(tw::xpc::kMaximumRequestFrameSize); // as the listener reads
    // Two pieces, so frames that straddle reads are exercised too.
    const qsizetype half = bytes.size() / 2;
    reader.append(bytes.left(half));
    for (int round = 0; round < 2; ++round) {
        while (auto envelope = reader.next()) {
            const QVariantMap message = envelope->body.toMap();
            (void)LUNServerArgumentsParser::targetFromMessage(message);
            (void)LUNServerArgumentsParser::selectorFromMessage(message);
            (void)LUNServerArgumentsParser::argumentsFromMessage(message);
        }
        if (round == 0)
            reader.append(bytes.mid(half));
    }
    return 0;
}
