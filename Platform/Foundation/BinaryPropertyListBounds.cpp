#include "Platform/Foundation/BinaryPropertyListBounds.h"

#include <vector>

namespace tw {
namespace {

class Table {
public:
    explicit Table(const QByteArray &data)
        : m_bytes(reinterpret_cast<const unsigned char *>(data.constData())), m_size(quint64(data.size()))
    {
    }

    bool readBigEndian(quint64 at, unsigned width, quint64 &out) const
    {
        if (width == 0 || width > 8 || at > m_size || width > m_size - at)
            return false;
        out = 0;
        for (unsigned i = 0; i < width; ++i)
            out = (out << 8) | m_bytes[at + i];
        return true;
    }
    unsigned char byte(quint64 at) const { return m_bytes[at]; }
    quint64 size() const { return m_size; }

private:
    const unsigned char *m_bytes;
    quint64 m_size;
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
    if (objectCount == 0 || objectCount > bounds.maximumObjects)
        return refuse(QStringLiteral("%1 objects").arg(objectCount));
    if (tableOffset < 8 || tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize
        || topObject >= objectCount)
        return refuse(QStringLiteral("malformed offset table"));

    std::vector<bool> containerSeen(size_t(objectCount), false);
    std::vector<Pending> stack{{topObject, 0}};
    quint64 visited = 0;
    quint64 expandedBytes = 0;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        if (++visited > bounds.maximumObjects)
            return refuse(QStringLiteral("more than %1 objects").arg(bounds.maximumObjects));

        quint64 at = 0;
        if (!table.readBigEndian(tableOffset + current.object * offsetSize, offsetSize, at) || at < 8
            || at >= tableOffset)
            return refuse(QStringLiteral("object outside the data"));
        const unsigned marker = table.byte(at);
        const unsigned kind = marker >> 4;
        quint64 count = marker & 0xF;
        quint64 start = at + 1;
        const bool hasLength = kind == 0x4 || kind == 0x5 || kind == 0x6 || kind == 0xA || kind == 0xC
            || kind == 0xD;
        if (hasLength && count == 0xF) { // the length follows as an integer object
            if (start >= tableOffset || (table.byte(start) >> 4) != 0x1)
                return refuse(QStringLiteral("malformed length"));
            const unsigned width = 1u << (table.byte(start) & 0xF);
            if (!table.readBigEndian(start + 1, width, count))
                return refuse(QStringLiteral("malformed length"));
            start += 1 + width;
        }

        switch (kind) {
        case 0x4: // data
        case 0x5: // ASCII string
        case 0x6: // UTF-16 string
        {
            const quint64 unit = kind == 0x6 ? 2 : 1;
            if (start > tableOffset || count > (tableOffset - start) / unit)
                return refuse(QStringLiteral("object outside the data"));
            expandedBytes += count * unit;
            if (expandedBytes > bounds.maximumExpandedBytes)
                return refuse(QStringLiteral("expands to more than %1 bytes").arg(bounds.maximumExpandedBytes));
            break;
        }
        case 0xA: // array
        case 0xC: // set
        case 0xD: // dictionary: keys, then values
        {
            if (containerSeen[size_t(current.object)])
                return refuse(QStringLiteral("a container is referenced twice"));
            containerSeen[size_t(current.object)] = true;
            const int depth = current.depth + 1;
            if (depth > bounds.maximumDepth)
                return refuse(QStringLiteral("nested deeper than %1").arg(bounds.maximumDepth));
            const quint64 references = kind == 0xD ? count * 2 : count;
            if (count > bounds.maximumObjects || start > tableOffset
                || references > (tableOffset - start) / referenceSize)
                return refuse(QStringLiteral("object outside the data"));
            if (visited + stack.size() + references > bounds.maximumObjects)
                return refuse(QStringLiteral("more than %1 objects").arg(bounds.maximumObjects));
            for (quint64 i = 0; i < references; ++i) {
                quint64 child = 0;
                table.readBigEndian(start + i * referenceSize, referenceSize, child);
                if (child >= objectCount)
                    return refuse(QStringLiteral("reference outside the object table"));
                stack.push_back({child, depth});
            }
            break;
        }
        default: // null, Booleans, numbers, dates, UIDs: fixed size
            expandedBytes += 16;
            if (expandedBytes > bounds.maximumExpandedBytes)
                return refuse(QStringLiteral("expands to more than %1 bytes").arg(bounds.maximumExpandedBytes));
            break;
        }
    }
    return true;
}

} // namespace tw
