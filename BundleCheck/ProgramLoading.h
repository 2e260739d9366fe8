#pragma once
// What tells the kernel and the dynamic loader which code to load with an
// ELF file: its program loader (PT_INTERP) and the dynamic segment's
// library names, library paths, audit and filter libraries, read as they
// read them. The kernel reads the program headers and PT_INTERP from the
// file; the loader reads the dynamic segment and its string table
// (DT_STRTAB, DT_STRSZ) from memory, where the loadable segments put them.
// Each loadable segment is mapped whole pages at a time, from the page its
// address lies in to the page its end lies in, so two segments on one page
// would have the later one's bytes in the earlier one's place: such a file
// is refused, as is one whose segment lies at another place in its page
// than in the file (no loader maps it). The section headers, which the
// loader never reads, play no part.
//
// A file whose strings cannot be read one way only (a control character in
// one, two dynamic segments, interpreters or string tables, something the
// loaded image does not hold, program headers that no loaded segment
// holds or that say one thing here and another in memory) is `unreadable`,
// with the reason.
//
// Free function; any thread.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tw::bundlecheck {

struct LoaderString {
    // INTERP, NEEDED, RUNPATH, RPATH, AUDIT, DEPAUDIT, AUXILIARY or FILTER
    QString tag;
    QByteArray value;
};

struct ProgramLoading {
    bool elf = false; // the file begins as an ELF file
    quint16 type = 0; // e_type
    quint8 elfClass = 0;
    quint16 machine = 0;
    // In the order the loader meets them: INTERP first, then the dynamic
    // segment's entries. Read for programs and shared objects only (no
    // other ELF file is loaded).
    QList<LoaderString> strings;
    QString unreadable; // why the strings cannot be read one way only
};

// Reads the file at `path`, whose memory comes in pages of `pageSize` bytes.
ProgramLoading readProgramLoading(const QString &path, quint64 pageSize);

} // namespace tw::bundlecheck
