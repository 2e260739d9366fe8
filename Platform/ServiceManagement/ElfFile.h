#pragma once
// An ELF file read as it lies on disk, without mapping or running anything:
// its identification and header, its section headers (where the helper's
// embedded plists lie) and its program headers (what the kernel and the
// dynamic loader go by), and any of its bytes by offset. 32- and 64-bit
// files of either byte order are read; every read is checked against the
// file's size, and no read is larger than 64 MiB.
//
// One object reads one file, on the calling thread. A file that cannot be
// opened, or is no ELF file, answers isElf() false; one that begins as an
// ELF file but whose header cannot be read says why in error().

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <optional>

namespace tw::sm {

// Where a section lies in the file.
struct ElfSection {
    quint64 offset = 0;
    quint64 size = 0;
};

// One program header, the fields the kernel and the loader place code by.
struct ElfProgramHeader {
    quint32 type = 0; // PT_LOAD, PT_DYNAMIC, PT_INTERP, PT_PHDR …
    quint64 offset = 0;
    quint64 address = 0; // p_vaddr
    quint64 fileSize = 0;
    quint64 memorySize = 0;
};

class ElfFile {
public:
    explicit ElfFile(const QString &path);

    // The file could be opened, and it begins with the ELF magic number.
    bool isOpen() const { return m_file.isOpen(); }
    bool isElf() const { return m_elf; }
    // Why the header of an ELF file cannot be read; empty when it can.
    QString error() const { return m_error; }

    bool is64() const { return m_is64; }
    quint8 elfClass() const { return m_is64 ? 2 : 1; } // EI_CLASS
    quint16 type() const { return m_type; }             // e_type
    quint16 machine() const { return m_machine; }       // e_machine
    quint64 programHeaderOffset() const { return m_phoff; }
    quint16 programHeaderEntrySize() const { return m_phentsize; }
    quint16 programHeaderCount() const { return m_phnum; }
    quint64 size() const { return m_size; }

    // The named section with contents in the file; none when there is no
    // such section, or it has no bytes in the file.
    std::optional<ElfSection> section(const QByteArray &name);

    // Every program header, in the table's order; none (with *why) when the
    // table is not of the size this class of file has, or the file does not
    // hold it.
    std::optional<QList<ElfProgramHeader>> programHeaders(QString *why);

    // `length` bytes from `offset`; none when the file does not hold them all.
    std::optional<QByteArray> bytes(quint64 offset, quint64 length);

    // The unsigned number of `width` bytes (2, 4 or 8) at `at` in `data`, in
    // the file's byte order; `data` must hold them.
    quint64 number(const QByteArray &data, qsizetype at, int width) const;

private:
    QFile m_file;
    quint64 m_size = 0;
    bool m_elf = false;
    QString m_error;
    bool m_is64 = true;
    bool m_bigEndian = false;
    quint16 m_type = 0, m_machine = 0;
    quint64 m_phoff = 0, m_shoff = 0;
    quint16 m_phentsize = 0, m_phnum = 0, m_shentsize = 0, m_shnum = 0, m_shstrndx = 0;
};

} // namespace tw::sm
