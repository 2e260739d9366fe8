/*
 * Reads the headers of an ELF file of either class and byte order, and locates sections and
 * program headers in it. The constructor decodes the file header into members that section() and
 * programHeaders() rely on, so both first check m_elf and m_error. File contents are read through
 * bytes(), which refuses ranges outside the file, and multi-byte fields are decoded by number() in
 * the file's own byte order.
 */
#include "Platform/ServiceManagement/ElfFile.h"

#include <QtEndian>

#include <elf.h>

namespace tw::sm {

namespace {

// Limits a single read to 64 MiB, so a size claimed by the file cannot cause a larger allocation.
constexpr quint64 kLargestRead = 64u << 20;

} // namespace

ElfFile::ElfFile(const QString &path) : m_file(path)
{
    if (path.isEmpty() || !m_file.open(QIODevice::ReadOnly))
        return;
    m_size = quint64(m_file.size());
    const std::optional<QByteArray> ident = bytes(0, EI_NIDENT);
    // A file shorter than the identification is still told apart: ten bytes that begin with the
    // magic are a truncated ELF file with an error, while three bytes give no value from bytes(),
    // which compares unequal, so it is no ELF file.
    if (!ident) {
        m_elf = bytes(0, SELFMAG) == QByteArray(ELFMAG, SELFMAG);
        if (m_elf)
            m_error = QStringLiteral("it ends before what it names");
        return;
    }
    m_elf = ident->startsWith(QByteArray(ELFMAG, SELFMAG));
    if (!m_elf)
        return;
    if ((*ident)[EI_CLASS] != ELFCLASS32 && (*ident)[EI_CLASS] != ELFCLASS64) {
        m_error = QStringLiteral("its class is unknown");
        return;
    }
    if ((*ident)[EI_DATA] != ELFDATA2LSB && (*ident)[EI_DATA] != ELFDATA2MSB) {
        m_error = QStringLiteral("its byte order is unknown");
        return;
    }
    // Both members must be set before the header is decoded: m_is64 chooses its size and field
    // offsets, and number() consults m_bigEndian.
    m_is64 = (*ident)[EI_CLASS] == ELFCLASS64;
    m_bigEndian = (*ident)[EI_DATA] == ELFDATA2MSB;
    const std::optional<QByteArray> header = bytes(0, m_is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr));
    if (!header) {
        m_error = QStringLiteral("it ends before what it names");
        return;
    }
    // Takes offset and width for both classes and uses the pair that fits. e_phoff, for example,
    // is eight bytes at offset 32 in a 64-bit header and four bytes at 28 in a 32-bit one.
    const auto field = [&](size_t at64, size_t at32, int width64, int width32) {
        return m_is64 ? number(*header, qsizetype(at64), width64) : number(*header, qsizetype(at32), width32);
    };
    m_type = quint16(field(offsetof(Elf64_Ehdr, e_type), offsetof(Elf32_Ehdr, e_type), 2, 2));
    m_machine = quint16(field(offsetof(Elf64_Ehdr, e_machine), offsetof(Elf32_Ehdr, e_machine), 2, 2));
    m_phoff = field(offsetof(Elf64_Ehdr, e_phoff), offsetof(Elf32_Ehdr, e_phoff), 8, 4);
    m_shoff = field(offsetof(Elf64_Ehdr, e_shoff), offsetof(Elf32_Ehdr, e_shoff), 8, 4);
    m_phentsize = quint16(field(offsetof(Elf64_Ehdr, e_phentsize), offsetof(Elf32_Ehdr, e_phentsize), 2, 2));
    m_phnum = quint16(field(offsetof(Elf64_Ehdr, e_phnum), offsetof(Elf32_Ehdr, e_phnum), 2, 2));
    m_shentsize = quint16(field(offsetof(Elf64_Ehdr, e_shentsize), offsetof(Elf32_Ehdr, e_shentsize), 2, 2));
    m_shnum = quint16(field(offsetof(Elf64_Ehdr, e_shnum), offsetof(Elf32_Ehdr, e_shnum), 2, 2));
    m_shstrndx = quint16(field(offsetof(Elf64_Ehdr, e_shstrndx), offsetof(Elf32_Ehdr, e_shstrndx), 2, 2));
}

std::optional<QByteArray> ElfFile::bytes(quint64 offset, quint64 length)
{
    // Subtracting after the offset check avoids the overflow that offset + length could have. With
    // a size of 100, offset 90 and length 20, 20 > 10 refuses the read. A zero length at the very
    // end is allowed and gives an empty array, not nullopt.
    if (!m_file.isOpen() || offset > m_size || length > m_size - offset || length > kLargestRead)
        return std::nullopt;
    if (!m_file.seek(qint64(offset)))
        return std::nullopt;
    QByteArray data = m_file.read(qint64(length));
    if (quint64(data.size()) != length)
        return std::nullopt;
    return data;
}

// The caller guarantees that the field lies inside data; nothing is checked here. Bytes 01 02 give
// 513 in a little-endian file and 258 in a big-endian one. Any width other than 2 or 4 reads eight
// bytes.
quint64 ElfFile::number(const QByteArray &data, qsizetype at, int width) const
{
    const uchar *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    switch (width) {
    case 2: return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    case 4: return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    default: return m_bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    }
}

std::optional<ElfSection> ElfFile::section(const QByteArray &wanted)
{
    if (!m_elf || !m_error.isEmpty() || m_shoff == 0 || m_shoff > m_size || m_shnum == 0 || m_shstrndx >= m_shnum)
        return std::nullopt;
    const quint64 entrySize = m_is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // Larger entries are accepted, since the table is stepped through by m_shentsize while only
    // the known leading part of each entry is read.
    if (m_shentsize < entrySize)
        return std::nullopt;
    struct Section {
        quint64 name = 0, type = 0, offset = 0, size = 0;
    };
    const auto header = [&](quint64 index) -> std::optional<Section> {
        const std::optional<QByteArray> data = bytes(m_shoff + index * m_shentsize, entrySize);
        if (!data)
            return std::nullopt;
        if (m_is64) {
            return Section{number(*data, offsetof(Elf64_Shdr, sh_name), 4), number(*data, offsetof(Elf64_Shdr, sh_type), 4),
                           number(*data, offsetof(Elf64_Shdr, sh_offset), 8), number(*data, offsetof(Elf64_Shdr, sh_size), 8)};
        }
        return Section{number(*data, offsetof(Elf32_Shdr, sh_name), 4), number(*data, offsetof(Elf32_Shdr, sh_type), 4),
                       number(*data, offsetof(Elf32_Shdr, sh_offset), 4), number(*data, offsetof(Elf32_Shdr, sh_size), 4)};
    };

    // Section names are offsets into a string table that is itself a section, so that one has to
    // be loaded before any name can be compared.
    const std::optional<Section> names = header(m_shstrndx);
    const std::optional<QByteArray> nameTable = names ? bytes(names->offset, names->size) : std::nullopt;
    if (!nameTable)
        return std::nullopt;
    for (quint64 i = 0; i < m_shnum; ++i) {
        const std::optional<Section> s = header(i);
        if (!s || s->name >= quint64(nameTable->size()))
            continue;
        const char *start = nameTable->constData() + s->name;
        // The length is bounded by the rest of the table, so a last name without a terminator is
        // not read past the end. In a table holding NUL, ".text", NUL, ".data", NUL, a name offset
        // of 7 yields ".data".
        if (QByteArray(start, qstrnlen(start, size_t(nameTable->size() - qsizetype(s->name)))) != wanted)
            continue;
        // The first section with the wanted name decides; later ones of that name are not tried. A
        // SHT_NOBITS section occupies no bytes in the file, so there is no range to return.
        if (s->type == SHT_NOBITS || s->offset > m_size || s->size > m_size - s->offset)
            return std::nullopt;
        return ElfSection{s->offset, s->size};
    }
    return std::nullopt;
}

std::optional<QList<ElfProgramHeader>> ElfFile::programHeaders(QString *why)
{
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!m_elf || !m_error.isEmpty())
        return refuse(m_error.isEmpty() ? QStringLiteral("it is no ELF file") : m_error);
    // PN_XNUM is a marker that the real count is kept elsewhere, not a count to be used for the
    // table's size.
    if (m_phnum == PN_XNUM)
        return refuse(QStringLiteral("it has too many program headers"));
    const quint64 entrySize = m_is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    // The size must match exactly because the loop below steps by entrySize. Without program
    // headers it is not looked at, and the result is an empty list as long as m_phoff lies within
    // the file.
    if (m_phnum && m_phentsize != entrySize)
        return refuse(QStringLiteral("its program headers have an unknown size"));
    const std::optional<QByteArray> table = bytes(m_phoff, quint64(m_phnum) * entrySize);
    if (!table)
        return refuse(QStringLiteral("it ends before what it names"));
    QList<ElfProgramHeader> headers;
    // Three 64-bit headers of 56 bytes make a table of 168 bytes, decoded at 0, 56 and 112.
    // Offsets and sizes are passed on as stored, without comparing them with the file's size.
    for (qsizetype at = 0; at < table->size(); at += qsizetype(entrySize)) {
        ElfProgramHeader header;
        if (m_is64) {
            header.type = quint32(number(*table, at + offsetof(Elf64_Phdr, p_type), 4));
            header.offset = number(*table, at + offsetof(Elf64_Phdr, p_offset), 8);
            header.address = number(*table, at + offsetof(Elf64_Phdr, p_vaddr), 8);
            header.fileSize = number(*table, at + offsetof(Elf64_Phdr, p_filesz), 8);
            header.memorySize = number(*table, at + offsetof(Elf64_Phdr, p_memsz), 8);
        } else {
            header.type = quint32(number(*table, at + offsetof(Elf32_Phdr, p_type), 4));
            header.offset = number(*table, at + offsetof(Elf32_Phdr, p_offset), 4);
            header.address = number(*table, at + offsetof(Elf32_Phdr, p_vaddr), 4);
            header.fileSize = number(*table, at + offsetof(Elf32_Phdr, p_filesz), 4);
            header.memorySize = number(*table, at + offsetof(Elf32_Phdr, p_memsz), 4);
        }
        headers.append(header);
    }
    return headers;
}

} // namespace tw::sm
