#pragma once
// Builds universal (fat) executables for tests: Mach-O slices (a header of
// the slice's CPU type and filler bytes) laid out after a fat header and its
// slice table, each slice at its alignment. Raw headers with any counts and
// offsets can be written too, to build truncated and hostile files.
// Header-only; any thread.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>
#include <cstdint>

namespace tw::test {

struct FatSliceSpec {
    uint32_t cputype = 0;
    qint64 size = 0;      // bytes of the slice, its Mach-O header included (at least 8)
    char fill = 'x';
    uint32_t align = 12;  // power of two
    uint32_t cpusubtype = 3;
};

struct FatArchEntry {
    uint32_t cputype = 0;
    uint32_t cpusubtype = 3;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t align = 0;
};

class FatFileWriter {
public:
    static constexpr uint32_t kMagic = 0xcafebabe;

    static void appendBig(QByteArray &bytes, uint32_t value)
    {
        char word[4];
        qToBigEndian(value, word);
        bytes.append(word, 4);
    }

    // A thin 64-bit little-endian Mach-O image of this CPU type and size.
    static QByteArray machO(uint32_t cputype, qint64 size, char fill = 'x')
    {
        QByteArray bytes(4 * 2, '\0');
        qToLittleEndian<uint32_t>(0xfeedfacf, bytes.data());
        qToLittleEndian<uint32_t>(cputype, bytes.data() + 4);
        if (size > bytes.size())
            bytes.append(QByteArray(size - bytes.size(), fill));
        return bytes.left(size);
    }

    // A header and slice table exactly as given, followed by `body`.
    static QByteArray raw(uint32_t magic, uint32_t count, const QList<FatArchEntry> &entries, const QByteArray &body = {})
    {
        QByteArray bytes;
        appendBig(bytes, magic);
        appendBig(bytes, count);
        for (const FatArchEntry &entry : entries) {
            appendBig(bytes, entry.cputype);
            appendBig(bytes, entry.cpusubtype);
            appendBig(bytes, entry.offset);
            appendBig(bytes, entry.size);
            appendBig(bytes, entry.align);
        }
        return bytes + body;
    }

    // A well-formed fat file of these slices; `entries` receives the table.
    static QByteArray build(const QList<FatSliceSpec> &slices, QList<FatArchEntry> *entries = nullptr,
                            QList<QByteArray> *images = nullptr)
    {
        QList<FatArchEntry> table;
        QList<QByteArray> bodies;
        qint64 offset = 8 + 20 * slices.size();
        for (const FatSliceSpec &slice : slices) {
            const qint64 alignment = qint64(1) << slice.align;
            offset = (offset + alignment - 1) / alignment * alignment;
            table.append({slice.cputype, slice.cpusubtype, uint32_t(offset), uint32_t(slice.size), slice.align});
            bodies.append(machO(slice.cputype, slice.size, slice.fill));
            offset += slice.size;
        }
        QByteArray body;
        const qint64 start = 8 + 20 * slices.size();
        for (int i = 0; i < table.size(); ++i) {
            body.append(QByteArray(table[i].offset - start - body.size(), '\0'));
            body.append(bodies[i]);
        }
        if (entries)
            *entries = table;
        if (images)
            *images = bodies;
        return raw(kMagic, uint32_t(slices.size()), table, body);
    }

    static bool write(const QString &path, const QByteArray &bytes, QFile::Permissions permissions =
                                                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                                          QFile::ExeOther)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return QFile::setPermissions(path, permissions);
    }
};

} // namespace tw::test
