// Feeds arbitrary bytes to the reader of a folder's listing, as a removal
// request carries it to the root helper from a client. What reads must
// write back to the very bytes, and be matched against without trouble.
#include "Platform/Foundation/FolderListing.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::shared_ptr<const tw::FolderListing> listing = tw::FolderListing::fromBytes(bytes);
    if (!listing)
        return 0;
    if (listing->toBytes() != bytes)
        std::abort(); // a listing read back differs from what was read
    // Identities taken from the input itself, so that some are listed ones.
    tw::EntryIdentity identity;
    for (size_t at = 0; at + 16 <= size; at += 16) {
        quint64 inode = 0;
        std::memcpy(&inode, data + at, sizeof inode);
        identity.inode = inode;
        (void)listing->match(identity);
    }
    return 0;
}
