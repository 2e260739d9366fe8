#include "Platform/ServiceManagement/EmbeddedPlist.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QtEndian>

#include <elf.h>

namespace tw::sm {

namespace {

// Reads an ELF file's section table without mapping or running anything; every
// offset is checked against the file's size.
class ElfReader {
public:
    explicit ElfReader(QFile &file) : m_file(file), m_size(file.size()) {}

    std::optional<ElfSection> section(const QByteArray &wanted)
    {
        const QByteArray ident = read(0, EI_NIDENT);
        if (ident.size() != EI_NIDENT || !ident.startsWith(QByteArray(ELFMAG, SELFMAG)))
            return {};
        m_is64 = ident[EI_CLASS] == ELFCLASS64;
        if (!m_is64 && ident[EI_CLASS] != ELFCLASS32)
            return {};
        m_bigEndian = ident[EI_DATA] == ELFDATA2MSB;
        if (!m_bigEndian && ident[EI_DATA] != ELFDATA2LSB)
            return {};

        quint64 sectionTable = 0;
        quint64 entrySize = 0, count = 0, namesIndex = 0;
        if (m_is64) {
            sectionTable = number(offsetof(Elf64_Ehdr, e_shoff), 8);
            entrySize = number(offsetof(Elf64_Ehdr, e_shentsize), 2);
            count = number(offsetof(Elf64_Ehdr, e_shnum), 2);
            namesIndex = number(offsetof(Elf64_Ehdr, e_shstrndx), 2);
            if (entrySize < sizeof(Elf64_Shdr))
                return {};
        } else {
            sectionTable = number(offsetof(Elf32_Ehdr, e_shoff), 4);
            entrySize = number(offsetof(Elf32_Ehdr, e_shentsize), 2);
            count = number(offsetof(Elf32_Ehdr, e_shnum), 2);
            namesIndex = number(offsetof(Elf32_Ehdr, e_shstrndx), 2);
            if (entrySize < sizeof(Elf32_Shdr))
                return {};
        }
        if (sectionTable == 0 || count == 0 || namesIndex >= count || count > 65535)
            return {};

        const Section names = header(sectionTable + namesIndex * entrySize);
        const QByteArray nameTable = read(names.offset, names.size);
        if (nameTable.size() != qsizetype(names.size))
            return {};

        for (quint64 i = 0; i < count; ++i) {
            const Section s = header(sectionTable + i * entrySize);
            if (s.name >= quint64(nameTable.size()))
                continue;
            const char *start = nameTable.constData() + s.name;
            const QByteArray name(start, qstrnlen(start, nameTable.size() - qsizetype(s.name)));
            if (name != wanted)
                continue;
            if (s.type == SHT_NOBITS || s.offset > quint64(m_size) || s.size > quint64(m_size) - s.offset)
                return {};
            return ElfSection{s.offset, s.size};
        }
        return {};
    }

private:
    struct Section {
        quint64 name = 0, type = 0, offset = 0, size = 0;
    };

    QByteArray read(quint64 offset, quint64 length)
    {
        if (offset > quint64(m_size) || length > quint64(m_size) - offset || length > (64u << 20))
            return {};
        if (!m_file.seek(qint64(offset)))
            return {};
        return m_file.read(qint64(length));
    }

    quint64 number(quint64 offset, int width)
    {
        const QByteArray bytes = read(offset, quint64(width));
        if (bytes.size() != width)
            return 0;
        const uchar *p = reinterpret_cast<const uchar *>(bytes.constData());
        switch (width) {
        case 2: return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        case 4: return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        default: return m_bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
        }
    }

    Section header(quint64 at)
    {
        Section s;
        if (m_is64) {
            s.name = number(at + offsetof(Elf64_Shdr, sh_name), 4);
            s.type = number(at + offsetof(Elf64_Shdr, sh_type), 4);
            s.offset = number(at + offsetof(Elf64_Shdr, sh_offset), 8);
            s.size = number(at + offsetof(Elf64_Shdr, sh_size), 8);
        } else {
            s.name = number(at + offsetof(Elf32_Shdr, sh_name), 4);
            s.type = number(at + offsetof(Elf32_Shdr, sh_type), 4);
            s.offset = number(at + offsetof(Elf32_Shdr, sh_offset), 4);
            s.size = number(at + offsetof(Elf32_Shdr, sh_size), 4);
        }
        return s;
    }

    QFile &m_file;
    qint64 m_size = 0;
    bool m_is64 = true;
    bool m_bigEndian = false;
};

QVariantMap plistSection(const QString &path, const QString &section)
{
    const QByteArray data = elfSectionData(path, section);
    if (data.isEmpty())
        return {};
    const QVariant plist = tw::propertyListFromData(data);
    return plist.typeId() == QMetaType::QVariantMap ? plist.toMap() : QVariantMap();
}

} // namespace

std::optional<ElfSection> elfSection(const QString &path, const QString &sectionName)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ElfReader reader(file);
    return reader.section(sectionName.toUtf8());
}

QByteArray elfSectionData(const QString &path, const QString &sectionName)
{
    const std::optional<ElfSection> section = elfSection(path, sectionName);
    if (!section || section->size > (64u << 20))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(section->offset)))
        return {};
    const QByteArray data = file.read(qint64(section->size));
    return data.size() == qsizetype(section->size) ? data : QByteArray();
}

QVariantMap embeddedInfoPlist(const QString &executablePath)
{
    return plistSection(executablePath, kInfoPlistSection);
}

QVariantMap embeddedLaunchdPlist(const QString &executablePath)
{
    return plistSection(executablePath, kLaunchdPlistSection);
}

std::optional<QString> bundleVersionOfExecutable(const QString &executablePath)
{
    const QVariant version = embeddedInfoPlist(executablePath).value(QStringLiteral("CFBundleVersion"));
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}

} // namespace tw::sm
