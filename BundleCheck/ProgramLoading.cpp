#include "BundleCheck/ProgramLoading.h"

#include "Platform/ServiceManagement/ElfFile.h"

#include <algorithm>
#include <elf.h>
#include <optional>

namespace tw::bundlecheck {

namespace {

using tw::sm::ElfProgramHeader;

// No place in a file or an address space of ours lies beyond this, so sums
// of two of them never wrap.
constexpr quint64 kLimit = quint64(1) << 62;

QByteArray shownWithControlCharacters(const QByteArray &value)
{
    QByteArray shown;
    for (const char c : value) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            shown += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
        else
            shown += c;
    }
    return shown;
}

QString tagName(quint64 tag)
{
    switch (tag) {
    case DT_NEEDED: return QStringLiteral("NEEDED");
    case DT_RPATH: return QStringLiteral("RPATH");
    case DT_RUNPATH: return QStringLiteral("RUNPATH");
    case DT_AUDIT: return QStringLiteral("AUDIT");
    case DT_DEPAUDIT: return QStringLiteral("DEPAUDIT");
    case DT_AUXILIARY: return QStringLiteral("AUXILIARY");
    case DT_FILTER: return QStringLiteral("FILTER");
    default: return {};
    }
}

// One reading of a program or shared object; each step answers false,
// with `why`, when the file cannot be read one way only.
class Reader {
public:
    Reader(tw::sm::ElfFile &file, quint64 page) : m_file(file), m_page(page) {}

    bool read(QList<LoaderString> *strings);
    QString why;

private:
    bool fail(const QString &reason)
    {
        why = reason;
        return false;
    }
    quint64 pageStart(quint64 address) const { return address - address % m_page; }
    quint64 pageEnd(quint64 address) const { return address % m_page ? pageStart(address) + m_page : address; }
    static quint64 end(const ElfProgramHeader &segment)
    {
        return segment.address + std::max(segment.fileSize, segment.memorySize);
    }
    bool placeSegments(const QList<ElfProgramHeader> &loads);
    std::optional<quint64> fileOffset(quint64 address, quint64 length) const;
    bool checkProgramHeaders(const QList<ElfProgramHeader> &tables);
    bool readInterpreter(const ElfProgramHeader &interpreter, QList<LoaderString> *strings);
    bool readDynamicStrings(const ElfProgramHeader &dynamic, QList<LoaderString> *strings);

    tw::sm::ElfFile &m_file;
    quint64 m_page;
    QList<ElfProgramHeader> m_loads;
};

bool Reader::read(QList<LoaderString> *strings)
{
    QString headersWhy;
    const std::optional<QList<ElfProgramHeader>> headers = m_file.programHeaders(&headersWhy);
    if (!headers)
        return fail(headersWhy);
    QList<ElfProgramHeader> loads, dynamic, interpreter, tables;
    for (const ElfProgramHeader &header : *headers) {
        if (header.offset > kLimit || header.address > kLimit || header.fileSize > kLimit || header.memorySize > kLimit)
            return fail(QStringLiteral("a program header names an impossible place"));
        switch (header.type) {
        case PT_LOAD: loads.append(header); break;
        case PT_DYNAMIC: dynamic.append(header); break;
        case PT_INTERP: interpreter.append(header); break;
        case PT_PHDR: tables.append(header); break;
        default: break;
        }
    }
    if (!placeSegments(loads) || !checkProgramHeaders(tables))
        return false;
    if (interpreter.size() > 1)
        return fail(QStringLiteral("it names more than one program loader"));
    if (dynamic.size() > 1)
        return fail(QStringLiteral("it has more than one dynamic segment"));
    if (!interpreter.isEmpty() && !readInterpreter(interpreter.first(), strings))
        return false;
    if (!dynamic.isEmpty() && !readDynamicStrings(dynamic.first(), strings))
        return false;
    for (const LoaderString &string : std::as_const(*strings)) {
        if (std::any_of(string.value.begin(), string.value.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; }))
            return fail(QStringLiteral("its %1 string holds a control character: %2")
                            .arg(string.tag, QString::fromLocal8Bit(shownWithControlCharacters(string.value))));
    }
    return true;
}

// Each segment is mapped from the start of the page its address lies in to
// the end of the page its end lies in, in the order of their addresses.
bool Reader::placeSegments(const QList<ElfProgramHeader> &loads)
{
    for (qsizetype i = 0; i < loads.size(); ++i) {
        const ElfProgramHeader &segment = loads[i];
        if (i > 0 && segment.address < loads[i - 1].address)
            return fail(QStringLiteral("its loadable segments are out of order"));
        if (segment.offset % m_page != segment.address % m_page)
            return fail(QStringLiteral("a loadable segment lies at another place in its page than in the file, "
                                       "which no loader maps"));
        if (i > 0 && pageEnd(end(loads[i - 1])) > pageStart(segment.address))
            return fail(QStringLiteral("two of its loadable segments share a page, where the later one's bytes "
                                       "take the place of the earlier one's"));
    }
    m_loads = loads;
    return true;
}

// Where in the file the `length` bytes at `address` of the loaded image
// come from: the one segment whose pages hold `address` must hold them all
// among the bytes it maps from the file (from its first page's start to the
// end of its file part; the rest of its last page may be the file's or
// zeros). None when they are not all the file's.
std::optional<quint64> Reader::fileOffset(quint64 address, quint64 length) const
{
    if (length == 0 || address > kLimit || length > kLimit)
        return std::nullopt;
    for (const ElfProgramHeader &segment : m_loads) {
        if (address < pageStart(segment.address) || address >= pageEnd(end(segment)))
            continue;
        if (address + length > segment.address + segment.fileSize)
            return std::nullopt;
        // The segment's offset and address lie alike in their page, so an
        // address before the segment's own is still in the file.
        return address >= segment.address ? segment.offset + (address - segment.address)
                                          : segment.offset - (segment.address - address);
    }
    return std::nullopt;
}

// The kernel tells the loader its program headers are where the last
// segment whose file part holds their start puts them; those bytes must be
// the table read here, and be where the program says they are (PT_PHDR).
bool Reader::checkProgramHeaders(const QList<ElfProgramHeader> &tables)
{
    const quint64 phoff = m_file.programHeaderOffset();
    const quint64 table = quint64(m_file.programHeaderCount()) * m_file.programHeaderEntrySize();
    std::optional<quint64> inMemory;
    for (const ElfProgramHeader &segment : std::as_const(m_loads)) {
        if (segment.offset <= phoff && phoff < segment.offset + segment.fileSize)
            inMemory = segment.address + (phoff - segment.offset);
    }
    if (table && !inMemory)
        return fail(QStringLiteral("its program headers are in no loaded segment"));
    if (table) {
        const std::optional<quint64> loadedFrom = fileOffset(*inMemory, table);
        if (!loadedFrom)
            return fail(QStringLiteral("its program header table is not loaded from the file"));
        if (*loadedFrom != phoff)
            return fail(QStringLiteral("its program headers are loaded from elsewhere in the file"));
    }
    if (tables.size() > 1)
        return fail(QStringLiteral("it has more than one program header table"));
    if (!tables.isEmpty() && !(inMemory && tables.first().address == *inMemory))
        return fail(QStringLiteral("its program headers are loaded from elsewhere in the file"));
    return true;
}

// The program loader's name, read from the file as the kernel reads it.
bool Reader::readInterpreter(const ElfProgramHeader &interpreter, QList<LoaderString> *strings)
{
    if (interpreter.fileSize < 2 || interpreter.fileSize > 4096)
        return fail(QStringLiteral("its program loader name has an impossible length"));
    const std::optional<QByteArray> name = m_file.bytes(interpreter.offset, interpreter.fileSize);
    if (!name)
        return fail(QStringLiteral("it ends before what it names"));
    if (!name->endsWith('\0'))
        return fail(QStringLiteral("its program loader name does not end"));
    strings->append({QStringLiteral("INTERP"), name->left(name->indexOf('\0'))});
    return true;
}

// The dynamic segment's strings, read from the image as the loader reads them.
bool Reader::readDynamicStrings(const ElfProgramHeader &dynamic, QList<LoaderString> *strings)
{
    const quint64 entry = m_file.is64() ? sizeof(Elf64_Dyn) : sizeof(Elf32_Dyn);
    const int width = m_file.is64() ? 8 : 4;
    const quint64 length = dynamic.fileSize - dynamic.fileSize % entry;
    const std::optional<quint64> offset = fileOffset(dynamic.address, length);
    if (!offset)
        return fail(QStringLiteral("its dynamic segment is not loaded from the file"));
    if (*offset != dynamic.offset)
        return fail(QStringLiteral("its dynamic segment is loaded from elsewhere in the file"));
    const std::optional<QByteArray> data = m_file.bytes(*offset, length);
    if (!data)
        return fail(QStringLiteral("it ends before what it names"));

    std::optional<quint64> table, tableSize;
    QList<std::pair<QString, quint64>> named;
    bool ended = false;
    for (qsizetype at = 0; at < data->size(); at += qsizetype(entry)) {
        const quint64 tag = m_file.number(*data, at, width);
        const quint64 value = m_file.number(*data, at + width, width);
        if (tag == DT_NULL) {
            ended = true;
            break;
        }
        if (tag == DT_STRTAB || tag == DT_STRSZ) {
            std::optional<quint64> &once = tag == DT_STRTAB ? table : tableSize;
            if (once)
                return fail(QStringLiteral("its dynamic segment names its string table twice"));
            once = value;
        }
        if (const QString name = tagName(tag); !name.isEmpty())
            named.append({name, value});
    }
    if (!ended)
        return fail(QStringLiteral("its dynamic segment does not end"));
    if (named.isEmpty())
        return true;
    if (!table || !tableSize)
        return fail(QStringLiteral("its dynamic segment names no string table"));
    const std::optional<quint64> tableOffset = fileOffset(*table, *tableSize);
    if (!tableOffset)
        return fail(QStringLiteral("its string table is not loaded from the file"));
    const std::optional<QByteArray> bytes = m_file.bytes(*tableOffset, *tableSize);
    if (!bytes)
        return fail(QStringLiteral("it ends before what it names"));
    for (const auto &[tag, at] : std::as_const(named)) {
        const qsizetype end = at < quint64(bytes->size()) ? bytes->indexOf('\0', qsizetype(at)) : -1;
        if (end < 0)
            return fail(QStringLiteral("its %1 entry lies outside its string table").arg(tag));
        strings->append({tag, bytes->mid(qsizetype(at), end - qsizetype(at))});
    }
    return true;
}

} // namespace

ProgramLoading readProgramLoading(const QString &path, quint64 pageSize)
{
    ProgramLoading result;
    tw::sm::ElfFile file(path);
    result.elf = file.isElf();
    if (!file.isOpen()) {
        result.unreadable = QStringLiteral("it cannot be opened");
        return result;
    }
    if (!result.elf)
        return result;
    if (!file.error().isEmpty()) {
        result.unreadable = file.error();
        return result;
    }
    result.type = file.type();
    result.elfClass = file.elfClass();
    result.machine = file.machine();
    // Only programs and shared objects are loaded.
    if (result.type != ET_EXEC && result.type != ET_DYN)
        return result;
    Reader reader(file, pageSize);
    if (!reader.read(&result.strings)) {
        result.unreadable = reader.why;
        result.strings.clear();
    }
    return result;
}

} // namespace tw::bundlecheck
