/*
 * Checks the raw bytes of a binary property list in two passes, without building any of its
 * values. The trailer is read first, since it gives the widths and offsets that everything else is
 * read with. The first pass checks each entry of the offset table and notes its size or its
 * references in an Object. The second pass walks the tree from the top object over those notes,
 * counting objects, bytes and depth. It reads references without checks of its own, so it must run
 * after the first pass has accepted the whole table.
 */
#include "Platform/Foundation/BinaryPropertyListBounds.h"

#include <vector>

namespace tw {
namespace {

class Table {
public:
    // Keeps a pointer into the caller's bytes and copies nothing, so the QByteArray must outlive
    // the Table and stay unchanged.
    explicit Table(const QByteArray &data)
        : m_bytes(reinterpret_cast<const unsigned char *>(data.constData())), m_size(quint64(data.size()))
    {
    }

    bool readBigEndian(quint64 at, unsigned width, quint64 &out) const
    {
        // at is compared with the size first, so that m_size - at cannot wrap below zero. On
        // failure out is left as it was.
        if (width == 0 || width > 8 || at > m_size || width > m_size - at)
            return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i)
            out = (out << 8) | m_bytes[at + i];
        return true;
    }
    // Has no range check: the caller must have shown that at lies below size().
    unsigned char byte(quint64 at) const { return m_bytes[at]; }
    quint64 size() const { return m_size; }

private:
    const unsigned char *m_bytes;
    quint64 m_size;
};

// One object of the table as the first pass found it.
struct Object {
    quint64 references = 0;     // where a container's references start
    quint64 referenceCount = 0; // keys and values for a dictionary
    // Stays 0 for a container, which counts towards the object limit but not towards the byte
    // limit.
    quint64 bytes = 0;          // what the object holds once parsed
    bool container = false;
};

struct Pending {
    quint64 object;
    int depth; // of the container holding it; 0 for the top object
};

} // namespace

bool binaryPropertyListWithinBounds(const QByteArray &data, const PropertyListBounds &bounds, QString *reason)
{
    auto refuse = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    const Table table(data);
    // The smallest list is the 8-byte header plus the 32-byte trailer. This check also lets the
    // trailer fields below be read without looking at readBigEndian's result.
    if (table.size() < 8 + 32 || !data.startsWith("bplist00"))
        return refuse(QStringLiteral("not a binary property list"));

    const quint64 trailer = table.size() - 32;
    const unsigned offsetSize = table.byte(trailer + 6);
    const unsigned referenceSize = table.byte(trailer + 7);
    quint64 objectCount = 0, topObject = 0, tableOffset = 0;
    table.readBigEndian(trailer + 8, 8, objectCount);
    table.readBigEndian(trailer + 16, 8, topObject);
    table.readBigEndian(trailer + 24, 8, tableOffset);
    if (offsetSize == 0 || offsetSize > 8 || referenceSize == 0 || referenceSize > 8)
        return refuse(QStringLiteral("malformed trailer"));
    // Comes before the vector of objects is allocated, so the count in the data cannot ask for
    // more entries than the bounds allow.
    if (objectCount == 0 || objectCount > bounds.maximumObjects)
        return refuse(QStringLiteral("%1 objects").arg(objectCount));
    // Divides rather than multiplies, because objectCount * offsetSize could overflow. With the
    // trailer at 100, the table at 90 and 2-byte offsets there is room for (100 - 90) / 2 = 5
    // objects.
    if (tableOffset < 8 || tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize
        || topObject >= objectCount)
        return refuse(QStringLiteral("malformed offset table"));

    // First pass: every object of the table, whether the tree refers to it or
    // not (libplist trusts what it does not reach on the way in, but not on
    // the way out).
    std::vector<Object> objects(static_cast<size_t>(objectCount));
    for (quint64 index = 0; index < objectCount; ++index) {
        quint64 at = 0;
        table.readBigEndian(tableOffset + index * offsetSize, offsetSize, at);
        // Objects live between the 8-byte header and the offset table, and an offset into either
        // of those is refused.
        if (at < 8 || at >= tableOffset)
            return refuse(QStringLiteral("object %1 outside the data").arg(index));
        const unsigned marker = table.byte(at);
        const unsigned kind = marker >> 4;
        quint64 count = marker & 0xF;
        quint64 start = at + 1;
        // For these kinds the low four bits are a length, with 15 meaning that the real length
        // follows. For the others they have a meaning of their own.
        const bool hasLength = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xC
            || kind == 0xD;
        if (hasLength && count == 0xF) { // the length follows as an integer object
            if (start >= tableOffset || (table.byte(start) >> 4) != 0x1 || (table.byte(start) & 0xF) > 3)
                return refuse(QStringLiteral("object %1 has a malformed length").arg(index));
            // The low bits give the width as a power of two. The bytes 5F 10 14 are an ASCII
            // string whose length takes 1 << 0 = 1 byte and is 0x14 = 20, with the text starting 3
            // bytes after the marker.
            const unsigned width = 1u << (table.byte(start) & 0xF);
            // start is below tableOffset here, so the subtraction cannot wrap, and start still
            // does not pass tableOffset once it has moved over the length.
            if (width > tableOffset - start - 1 || !table.readBigEndian(start + 1, width, count))
                return refuse(QStringLiteral("object %1 has a malformed length").arg(index));
            start += 1 + width;
        }
        const quint64 room = tableOffset - start; // start <= tableOffset here
        Object &object = objects[size_t(index)];
        switch (kind) {
        case 0x0: // null, false, true, fill
            if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0F)
                return refuse(QStringLiteral("object %1 has an unknown marker").arg(index));
            // Scalars are charged a flat 16 bytes, whatever they take up in the data.
            object.bytes = 16;
            break;
        case 0x1: // integer of 1, 2, 4, 8 or 16 bytes
        case 0x2: // real of 4 or 8 bytes
            // The size is 1 << count bytes: 0x13 is an 8-byte integer and 0x23 an 8-byte real.
            if ((kind == 0x1 && count > 4) || (kind == 0x2 && count != 2 && count != 3) || (1ull << count) > room)
                return refuse(QStringLiteral("object %1 has a malformed number").arg(index));
            object.bytes = 16;
            break;
        case 0x3: // date: an 8-byte real
            if (marker != 0x33 || room < 8)
                return refuse(QStringLiteral("object %1 has a malformed date").arg(index));
            object.bytes = 16;
            break;
        case 0x8: // UID of 1 to 8 bytes
            // A UID stores its width less one, so 0x80 is followed by one byte.
            if (count + 1 > 8 || count + 1 > room)
                return refuse(QStringLiteral("object %1 has a malformed UID").arg(index));
            object.bytes = 16;
            break;
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: // UTF-16 string
        {
            const quint64 unit = kind == 0x6 ? 2 : 1;
            // The count is in characters, so 0x63 is three UTF-16 units and needs 6 bytes.
            // Dividing room avoids an overflow in count * unit.
            if (count > room / unit)
                return refuse(QStringLiteral("object %1 runs past the data").arg(index));
            if (kind != 0x4) {
                for (quint64 c = 0; c < count; ++c) {
                    const quint64 p = start + c * unit;
                    // A UTF-16 unit is NUL only when both of its bytes are zero; the letter A,
                    // stored as 00 41, passes.
                    if (table.byte(p) == 0 && (unit == 1 || table.byte(p + 1) == 0))
                        return refuse(QStringLiteral("object %1 is a string with a NUL character").arg(index));
                }
            }
            object.bytes = count * unit;
            break;
        }
        case 0xA: // array
        case 0xC: // set
        case 0xD: // dictionary: keys, then values
        {
            const quint64 references = kind == 0xD ? count * 2 : count;
            // The doubling above can wrap for a huge count, but such a count is larger than room
            // and is refused by the first test. A reference takes at least one byte, so that test
            // turns away no valid container.
            if (count > room || references > room / referenceSize)
                return refuse(QStringLiteral("object %1 runs past the data").arg(index));
            for (quint64 i = 0; i < references; ++i) {
                quint64 child = 0;
                table.readBigEndian(start + i * referenceSize, referenceSize, child);
                // Every reference is checked here, which lets the second pass use it as an index
                // directly.
                if (child >= objectCount)
                    return refuse(QStringLiteral("object %1 refers outside the object table").arg(index));
            }
            object.container = true;
            object.references = start;
            object.referenceCount = references;
            break;
        }
        default:
            return refuse(QStringLiteral("object %1 has an unknown marker").arg(index));
        }
    }

    // Second pass: the tree from the top object, every reference expanded.
    std::vector<bool> containerSeen(objects.size(), false);
    // Holds the references still to be visited. An object referenced five times is pushed, and so
    // counted, five times.
    std::vector<Pending> stack{{topObject, 0}};
    quint64 visited = 0;
    quint64 expandedBytes = 0;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        // Keeps visited at or below maximumObjects, which the subtractions further down need in
        // order not to wrap.
        if (++visited > bounds.maximumObjects)
            return refuse(QStringLiteral("more than %1 objects").arg(bounds.maximumObjects));
        const Object &object = objects[size_t(current.object)];
        if (!object.container) {
            expandedBytes += object.bytes;
            // Tested after each addition, so the sum is never more than one object past the limit.
            if (expandedBytes > bounds.maximumExpandedBytes)
                return refuse(QStringLiteral("expands to more than %1 bytes").arg(bounds.maximumExpandedBytes));
            continue;
        }
        // Without sharedContainers this also ends a cycle, at the second visit to the same
        // container. With it, a cycle runs on until the depth or object limit refuses it.
        if (containerSeen[size_t(current.object)] && !bounds.sharedContainers)
            return refuse(QStringLiteral("a container is referenced twice"));
        containerSeen[size_t(current.object)] = true;
        // A container at the top has depth 1, so with maximumDepth 64 a chain of 64 containers
        // passes and the 65th is refused. Scalars do not add depth.
        const int depth = current.depth + 1;
        if (depth > bounds.maximumDepth)
            return refuse(QStringLiteral("nested deeper than %1").arg(bounds.maximumDepth));
        // Tests visited + waiting + new references against the limit before pushing, so the stack
        // cannot outgrow it. With a limit of 100 and 10 visited, a container of 60 references
        // passes only while at most 30 others wait.
        if (object.referenceCount > bounds.maximumObjects - visited
            || stack.size() > bounds.maximumObjects - visited - object.referenceCount)
            return refuse(QStringLiteral("more than %1 objects").arg(bounds.maximumObjects));
        for (quint64 i = 0; i < object.referenceCount; ++i) {
            quint64 child = 0;
            table.readBigEndian(object.references + i * referenceSize, referenceSize, child);
            stack.push_back({child, depth});
        }
    }
    return true;
}

} // namespace tw
