#pragma once
// Binary property lists built object by object, for tests of the readers'
// bounds: lists whose objects lie outside the data, nest deeply, share
// containers many times or hold strings with a NUL character. Each hostile
// list comes with the words its refusal gives.
// Header-only; any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

namespace tw::test {

class BinaryListBuilder {
public:
    explicit BinaryListBuilder(int referenceSize = 1) : m_referenceSize(referenceSize) {}

    static QByteArray bigEndian(quint64 value, int width)
    {
        QByteArray bytes(width, '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            bytes[i] = char(value & 0xFF);
        return bytes;
    }
    // A marker with its count, the count following as an integer when large.
    static QByteArray marker(unsigned kind, quint64 count)
    {
        if (count < 15)
            return QByteArray(1, char((kind << 4) | count));
        return QByteArray(1, char((kind << 4) | 0xF)) + QByteArray(1, char(0x13)) + bigEndian(count, 8);
    }

    quint64 add(const QByteArray &object)
    {
        m_objects.append(object);
        return quint64(m_objects.size() - 1);
    }
    quint64 integer(quint64 value) { return add(QByteArray(1, char(0x13)) + bigEndian(value, 8)); }
    quint64 ascii(const QByteArray &text) { return add(marker(0x5, quint64(text.size())) + text); }
    QByteArray container(unsigned kind, const QList<quint64> &references, quint64 count) const
    {
        QByteArray object = marker(kind, count);
        for (quint64 reference : references)
            object += bigEndian(reference, m_referenceSize);
        return object;
    }
    QByteArray array(const QList<quint64> &items) const { return container(0xA, items, quint64(items.size())); }
    QByteArray dictionary(const QList<quint64> &keys, const QList<quint64> &values) const
    {
        return container(0xD, keys + values, quint64(keys.size()));
    }
    // Replaces an object added before (to refer to objects added after it).
    void set(quint64 index, const QByteArray &object) { m_objects[qsizetype(index)] = object; }

    // Where the offset table starts: after the header and every object.
    quint64 tableOffset() const
    {
        quint64 at = 8;
        for (const QByteArray &object : m_objects)
            at += quint64(object.size());
        return at;
    }

    // The list with its offset table and trailer; `offsets` replaces the
    // offsets of the first objects when given.
    QByteArray build(quint64 top = 0, const QList<quint64> &offsets = {}) const
    {
        QByteArray data("bplist00");
        QList<quint64> at;
        for (const QByteArray &object : m_objects) {
            at.append(quint64(data.size()));
            data += object;
        }
        for (int i = 0; i < offsets.size() && i < at.size(); ++i)
            at[i] = offsets[i];
        const quint64 tableOffset = quint64(data.size());
        const int offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : tableOffset < 0x1000000 ? 3 : 4;
        for (quint64 offset : at)
            data += bigEndian(offset, offsetSize);
        data += QByteArray(6, '\0') + char(offsetSize) + char(m_referenceSize);
        data += bigEndian(quint64(m_objects.size()), 8) + bigEndian(top, 8) + bigEndian(tableOffset, 8);
        return data;
    }

private:
    int m_referenceSize;
    QList<QByteArray> m_objects;
};

// `depth` arrays, each holding the next; the innermost one is empty.
inline QByteArray nestedArrays(int depth)
{
    BinaryListBuilder list(depth < 255 ? 1 : depth < 65535 ? 2 : 3);
    for (int i = 0; i < depth; ++i)
        list.add({});
    for (int i = 0; i < depth; ++i)
        list.set(quint64(i), i + 1 < depth ? list.array({quint64(i + 1)}) : list.array({}));
    return list.build();
}

// `levels` arrays, each holding the next one twice: 2^levels objects once
// every reference is expanded, from a few hundred bytes.
inline QByteArray doublingArrays(int levels)
{
    BinaryListBuilder list;
    for (int i = 0; i < levels; ++i)
        list.add({});
    const quint64 leaf = list.integer(1);
    for (int i = 0; i < levels; ++i) {
        const quint64 next = i + 1 < levels ? quint64(i + 1) : leaf;
        list.set(quint64(i), list.array({next, next}));
    }
    return list.build();
}

struct HostileList {
    const char *name;
    QByteArray bytes;
    QString reason; // part of the refusal's text
};

// A list with one index the checker bounds at its limit (the first value out
// of range), and the same list with that index one step back in range,
// otherwise sound.
struct BoundaryList {
    const char *name;
    QByteArray refused;
    QByteArray accepted;
    QString reason; // part of the refusal's text
};

inline QList<BoundaryList> boundaryPropertyLists()
{
    QList<BoundaryList> rows;
    // An array holding `reference`, then `false`, one byte, the last object
    // before the offset table; `offsetsPast` moves the first object's offset
    // back into the header (-1) or the last one's onto the offset table (+1).
    struct Pair {
        quint64 reference = 1;
        quint64 top = 0;
        int offsetsPast = 0;
    };
    auto arrayAndFalse = [](Pair pair) {
        BinaryListBuilder list;
        list.add(list.array({pair.reference}));
        list.add(QByteArray(1, char(0x08)));
        const quint64 first = pair.offsetsPast < 0 ? 7 : 8;
        const quint64 last = list.tableOffset() - (pair.offsetsPast > 0 ? 0 : 1);
        return list.build(pair.top, {first, last});
    };
    rows.append({"a reference equal to the object count", arrayAndFalse({2, 0, 0}), arrayAndFalse({1, 0, 0}),
                 QStringLiteral("object 0 refers outside the object table")});
    rows.append({"a top object equal to the object count", arrayAndFalse({1, 2, 0}), arrayAndFalse({1, 1, 0}),
                 QStringLiteral("malformed offset table")});
    rows.append({"an object's offset equal to the offset table's", arrayAndFalse({1, 0, 1}),
                 arrayAndFalse({1, 0, 0}), QStringLiteral("object 1 outside the data")});
    rows.append({"an object's offset inside the header", arrayAndFalse({1, 0, -1}), arrayAndFalse({1, 0, 0}),
                 QStringLiteral("object 0 outside the data")});
    // The last object before the offset table, an array of two-byte
    // references, claiming one member more than it holds.
    auto shortArray = [](quint64 count) {
        BinaryListBuilder list(2);
        const quint64 value = list.integer(1);
        list.add(list.container(0xA, {value, value, value}, count));
        return list.build(1);
    };
    rows.append({"a container's member count one past the offset table", shortArray(4), shortArray(3),
                 QStringLiteral("object 1 runs past the data")});
    return rows;
}

// One list for each way a binary list has been found to break a reader.
inline QList<HostileList> hostilePropertyLists()
{
    QList<HostileList> rows;
    // The helper frame that aborted the root helper: the key is the UTF-16
    // string "a\0", and object 0, which nothing refers to, lies outside the
    // data.
    rows.append({"NUL key behind an unreadable object",
                 QByteArray::fromHex("62706c6973743030d1020362006100001001ffff0008000b00100000000000000201000000000000"
                                     "000400000000000000010000000000000012"),
                 QStringLiteral("outside the data")});
    {
        BinaryListBuilder list;
        list.add({});
        const quint64 key = list.ascii(QByteArray("a\0b", 3));
        const quint64 value = list.integer(1);
        list.set(0, list.dictionary({key}, {value}));
        rows.append({"NUL key", list.build(), QStringLiteral("NUL character")});
    }
    {
        BinaryListBuilder list;
        list.add({});
        const quint64 key = list.ascii("key");
        const quint64 value = list.add(BinaryListBuilder::marker(0x6, 2) + QByteArray("\0x\0\0", 4));
        list.set(0, list.dictionary({key}, {value}));
        rows.append({"NUL in a UTF-16 value", list.build(), QStringLiteral("NUL character")});
    }
    rows.append({"100,000 nested arrays", nestedArrays(100000), QStringLiteral("nested deeper than")});
    rows.append({"22 arrays doubling", doublingArrays(22), QStringLiteral("more than")});
    rows.append({"40 arrays doubling", doublingArrays(40), QStringLiteral("more than")});
    {
        BinaryListBuilder list;
        list.add(list.array({0}));
        rows.append({"an array holding itself", list.build(), QStringLiteral("nested deeper than")});
    }
    {
        BinaryListBuilder list;
        list.add(list.array({5}));
        rows.append({"reference outside the table", list.build(), QStringLiteral("refers outside the object table")});
    }
    for (const BoundaryList &boundary : boundaryPropertyLists())
        rows.append({boundary.name, boundary.refused, boundary.reason});
    {
        BinaryListBuilder list;
        list.add(BinaryListBuilder::marker(0x4, 1000) + "short");
        rows.append({"data longer than the list", list.build(), QStringLiteral("runs past the data")});
    }
    {
        BinaryListBuilder list;
        list.add(list.array({1}));
        list.add(QByteArray(1, char(0x70)));
        rows.append({"unknown marker", list.build(), QStringLiteral("unknown marker")});
    }
    {
        BinaryListBuilder list;
        list.add(list.array({}));
        list.add(list.array({}));
        rows.append({"unreferenced object past the table", list.build(0, {8, 0xFFFF}),
                     QStringLiteral("object 1 outside the data")});
    }
    return rows;
}

} // namespace tw::test
