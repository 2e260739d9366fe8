/*
 * Reads universal (fat) Mach-O files and can reduce one to the slice for the host's CPU, extract
 * its slices, or print its header. A FatFile record carries the work: an open call creates it,
 * fatFileReadHeader() fills in the checked slice table that the other operations rely on, and
 * fatFileClose() frees it. Functions report through kFatFile codes and leave the system's reason
 * in errno, which is why cleanup paths save and restore it. fatFileReducedSize() goes through the
 * whole sequence by itself.
 */
#include "FatFile.h"

#include "Platform/Hardware/HostArchitecture.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// The header is two 32-bit fields and a table entry five, so a table of two slices ends at byte 8
// + 2 * 20 = 48.
constexpr size_t kHeaderSize = 8;
constexpr size_t kArchSize = 20;
constexpr size_t kMinCopyBuffer = 4096;
constexpr size_t kMaxCopyBuffer = 1 << 20;

// Mach-O headers: 32- and 64-bit, in either byte order.
constexpr uint32_t kMachMagic = 0xfeedface;
constexpr uint32_t kMachMagic64 = 0xfeedfacf;

// Returns -1 on an error and a count below `length` when the file ends early, so callers compare
// with the full length. pread() leaves the descriptor's own position alone.
ssize_t readFully(int fd, void *buffer, size_t length, off_t offset)
{
    size_t done = 0;
    auto *bytes = static_cast<char *>(buffer);
    while (done < length) {
        const ssize_t n = pread(fd, bytes + done, length - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Writes at the descriptor's current position, going on after partial writes and interruptions. On
// false, errno holds the reason and part of the data may already be written.
bool writeFully(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

// Copies one slice into `out`; kFatFileSuccess or the read/write code. A read
// that ends before the slice does is a failed read.
int copySlice(const FatFile &file, const FatArch &slice, int out)
{
    // Uses the file system's preferred block size within 4096 bytes and 1 MiB. An unusable size
    // counts as 0 and becomes 4096, so the buffer is never empty and the loop advances.
    const size_t bufferSize =
        std::clamp<size_t>(file.status.st_blksize > 0 ? size_t(file.status.st_blksize) : 0, kMinCopyBuffer, kMaxCopyBuffer);
    std::vector<char> buffer(bufferSize);
    uint64_t remaining = slice.size;
    off_t offset = off_t(slice.offset);
    while (remaining > 0) {
        const size_t chunk = size_t(std::min<uint64_t>(remaining, bufferSize));
        const ssize_t n = readFully(file.descriptor, buffer.data(), chunk, offset);
        if (n != ssize_t(chunk)) {
            // An early end of file sets no errno, so one is supplied for the error text.
            if (n >= 0)
                errno = EIO;
            return kFatFileReadFailed;
        }
        if (!writeFully(out, buffer.data(), chunk))
            return kFatFileWriteFailed;
        remaining -= chunk;
        offset += off_t(chunk);
    }
    return kFatFileSuccess;
}

// Whether the slice starts with a Mach-O header of its own CPU type.
bool sliceIsMachO(const FatFile &file, const FatArch &slice)
{
    unsigned char header[8];
    if (slice.size < sizeof header || readFully(file.descriptor, header, sizeof header, off_t(slice.offset)) != sizeof header)
        return false;
    // The header is tried in both byte orders, and the CPU type is then read in the order that
    // matched: the bytes cf fa ed fe give 0xfeedfacf as little-endian.
    const uint32_t big = qFromBigEndian<uint32_t>(header);
    const uint32_t little = qFromLittleEndian<uint32_t>(header);
    uint32_t cputype = 0;
    if (big == kMachMagic || big == kMachMagic64)
        cputype = qFromBigEndian<uint32_t>(header + 4);
    else if (little == kMachMagic || little == kMachMagic64)
        cputype = qFromLittleEndian<uint32_t>(header + 4);
    else
        return false;
    // A slice whose own header disagrees with its table entry is refused.
    return cputype == slice.cputype;
}

const char *suffixForCPUType(uint32_t cputype)
{
    switch (int32_t(cputype)) {
    case tw::kCPUTypeX86: return "_X86";
    case tw::kCPUTypePowerPC: return "_PPC";
    case tw::kCPUTypeX86_64: return "_X86_64";
    case tw::kCPUTypePowerPC64: return "_PPC_64";
    default: return "_UNKNOW";
    }
}

// A new file for a slice, created next to the record's file.
int createSliceFile(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".", so a name can be appended to the
// result after a slash.
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace {

// entry: the path's own file, not followed, its status read from the
// descriptor; else the path followed, its status read by path.
int openRecord(FatFile **file, const char *path, bool entry)
{
    // The caller's pointer must start out null; overwriting a record still held there would leak
    // it and its descriptor.
    if (!file || !path || !*path || *file)
        return kFatFileAlreadyAllocated;
    auto *record = new (std::nothrow) FatFile;
    if (!record)
        return kFatFileRecordAllocationFailed;
    *file = record;
    record->path = path;
    // For an entry, O_NOFOLLOW makes a symbolic link in the last place fail to open, and
    // O_NONBLOCK keeps a FIFO without a writer from blocking the call.
    record->descriptor = open(path, entry ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK : O_RDONLY | O_CLOEXEC);
    if (record->descriptor < 0) {
        // Closing may change errno, so the reason for the failure is kept across it. The caller's
        // pointer is null again afterwards.
        const int saved = errno;
        fatFileClose(file);
        errno = saved;
        return kFatFileOpenFailed;
    }
    if ((entry ? fstat(record->descriptor, &record->status) : stat(path, &record->status)) != 0) {
        const int saved = errno;
        fatFileClose(file);
        errno = saved;
        return kFatFileStatFailed;
    }
    return kFatFileSuccess;
}

} // namespace

int fatFileOpen(FatFile **file, const char *path)
{
    return openRecord(file, path, false);
}

int fatFileOpenEntry(FatFile **file, const char *path)
{
    return openRecord(file, path, true);
}

// Clears the caller's pointer, so a second call does nothing and the same variable can be opened
// again.
void fatFileClose(FatFile **file)
{
    if (!file || !*file)
        return;
    // A record whose open() failed has no descriptor to close.
    if ((*file)->descriptor >= 0)
        close((*file)->descriptor);
    delete *file;
    *file = nullptr;
}

int fatFileReadHeader(FatFile *file)
{
    if (!file)
        return kFatFileNoRecord;
    unsigned char header[kHeaderSize];
    if (readFully(file->descriptor, header, kHeaderSize, 0) != ssize_t(kHeaderSize))
        return kFatFileHeaderTooShort;

    uint32_t first = 0;
    // The magic is compared as it lies in memory, so the constants for both byte orders are
    // accepted; the fields themselves are read as big-endian.
    std::memcpy(&first, header, sizeof first);
    if (first != kFatMagic && first != kFatCigam)
        return kFatFileNotMachArchive;
    file->magic = qFromBigEndian<uint32_t>(header);
    file->sliceCount = qFromBigEndian<uint32_t>(header + 4);
    // Results of an earlier read are dropped before the checks, so a failure below leaves no table
    // for fatFileHostSliceIndex() to use.
    file->slices.clear();
    file->hasSliceTable = false;

    struct stat now {};
    // The size is fetched anew because the record's status dates from the opening.
    if (fstat(file->descriptor, &now) != 0)
        return kFatFileSliceTableUnreadable;
    const uint64_t fileSize = uint64_t(now.st_size);
    // Computed in 64 bits, as a 32-bit count times 20 could overflow. The count is limited before
    // memory is allocated for the table.
    const uint64_t tableEnd = kHeaderSize + uint64_t(file->sliceCount) * kArchSize;
    if (file->sliceCount > kFatFileMaxSlices || tableEnd > fileSize) {
        errno = EINVAL;
        return kFatFileSliceTableUnreadable;
    }

    std::vector<unsigned char> table(size_t(file->sliceCount) * kArchSize);
    // A count of zero needs no read and ends in a valid but empty table, in which no host slice is
    // found.
    if (!table.empty() && readFully(file->descriptor, table.data(), table.size(), kHeaderSize) != ssize_t(table.size()))
        return kFatFileSliceTableUnreadable;

    std::vector<FatArch> slices(file->sliceCount);
    for (uint32_t i = 0; i < file->sliceCount; ++i) {
        const unsigned char *entry = table.data() + size_t(i) * kArchSize;
        FatArch &slice = slices[i];
        slice.cputype = qFromBigEndian<uint32_t>(entry);
        slice.cpusubtype = qFromBigEndian<uint32_t>(entry + 4);
        slice.offset = qFromBigEndian<uint32_t>(entry + 8);
        slice.size = qFromBigEndian<uint32_t>(entry + 12);
        slice.align = qFromBigEndian<uint32_t>(entry + 16);
        // A slice must be non-empty, begin after the table and end within the file. For example,
        // offset 4096 with size 8192 needs at least 12288 bytes. The sum is made in 64 bits so it
        // can't wrap past 4 GiB.
        if (slice.size == 0 || slice.offset < tableEnd || uint64_t(slice.offset) + slice.size > fileSize) {
            errno = EINVAL;
            return kFatFileSliceTableUnreadable;
        }
    }
    // Slices share no byte: a table whose slices overlap is damaged (and
    // would count the same bytes as saved more than once).
    std::vector<std::pair<uint64_t, uint64_t>> extents; // offset, end
    for (const FatArch &slice : slices)
        extents.emplace_back(slice.offset, uint64_t(slice.offset) + slice.size);
    // Sorted by offset, each extent needs comparing just with the one before it. Slices may touch:
    // one ending at 8192 and the next starting there pass.
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].first < extents[i - 1].second) {
            errno = EINVAL;
            return kFatFileSliceTableUnreadable;
        }
    }
    // Stored after all checks have passed, so the record never exposes a partly checked table.
    file->slices = std::move(slices);
    file->hasSliceTable = true;
    return kFatFileSuccess;
}

// Looks at the magic alone, so it can be true even when the slice table was refused; hasSliceTable
// tells whether the slices can be used.
bool fatFileIsUniversal(const FatFile *file)
{
    return file && (file->magic == kFatMagic || file->magic == kFatCigam);
}

int32_t hostCPUType()
{
    return tw::hostCPUType();
}

int fatFileHostSliceIndex(const FatFile *file)
{
    if (!file || !file->hasSliceTable)
        return -1;
    const int32_t host = hostCPUType();
    // -1 stands for no usable host type. Without this test a table entry of 0xffffffff would match
    // it after the cast.
    if (host == -1)
        return -1;
    // The first slice with exactly the host's type wins; the subtype is not considered.
    for (size_t i = 0; i < file->slices.size(); ++i) {
        if (int32_t(file->slices[i].cputype) == host)
            return int(i);
    }
    return -1;
}

// Builds the thin file beside the old one and swaps it in with the final rename, so the path keeps
// its old contents on a failure before that. Needs a prior fatFileReadHeader(). After success the
// record still describes the replaced file, through its open descriptor and old table; open the
// path again to see the new one.
int fatFileThinToHost(FatFile *file)
{
    if (!file)
        return kFatFileNoRecord;
    const int index = fatFileHostSliceIndex(file);
    if (index < 0)
        return kFatFileCannotBeReduced;
    const FatArch slice = file->slices[size_t(index)];
    if (!sliceIsMachO(*file, slice))
        return kFatFileNotMachArchive;
    // A file with another name keeps it: the new file would take only this one.
    struct stat linked {};
    if (fstat(file->descriptor, &linked) != 0)
        return kFatFileStatFailed;
    if (linked.st_nlink != 1)
        return kFatFileCannotBeReduced;

    // The same folder keeps the rename within one file system. "/usr/bin/tool" gives
    // "/usr/bin/.tool.thinning.XXXXXX", whose X's mkostemp() fills in place.
    std::string temporary = folderOf(file->path) + "/." + nameOf(file->path) + ".thinning.XXXXXX";
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
        return kFatFileCreateFailed;
    // For failures while `out` is still open: closes and removes the temporary file but hands back
    // the errno of the failed step.
    auto discard = [&](int code) {
        const int saved = errno;
        close(out);
        unlink(temporary.c_str());
        errno = saved;
        return code;
    };

    const int copied = copySlice(*file, slice, out);
    if (copied != kFatFileSuccess)
        return discard(copied);

    // The thin file takes the place of the old one: same mode, same owner.
    struct stat old {};
    if (fstat(file->descriptor, &old) != 0)
        return discard(kFatFileStatFailed);
    // Owner first: changing it clears set-user-ID and set-group-ID bits.
    struct stat created {};
    if (fstat(out, &created) != 0)
        return discard(kFatFileCreateFailed);
    if ((created.st_uid != old.st_uid || created.st_gid != old.st_gid) && fchown(out, old.st_uid, old.st_gid) != 0)
        return discard(kFatFileCreateFailed);
    // Keeps the permission, set-ID and sticky bits and drops the file type: 0100755 becomes 0755.
    if (fchmod(out, old.st_mode & 07777) != 0)
        return discard(kFatFileCreateFailed);
    // The data is flushed before the rename, so a crash doesn't leave the path naming contents
    // that were never written out.
    if (fsync(out) != 0)
        return discard(kFatFileWriteFailed);
    // A write error may surface only at close. The cleanup is done by hand from here on, since
    // discard() would close the descriptor a second time.
    if (close(out) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return kFatFileWriteFailed;
    }
    // The path still names the file read: one put in its place meanwhile
    // (a new version) is not replaced by the old one's slice.
    struct stat named {};
    // lstat() does not follow links, so a record opened through a symbolic link fails this test as
    // well: the link has an inode of its own.
    if (lstat(file->path.c_str(), &named) != 0 || named.st_dev != old.st_dev || named.st_ino != old.st_ino) {
        unlink(temporary.c_str());
        errno = ESTALE;
        return kFatFileCannotBeReduced;
    }
    if (rename(temporary.c_str(), file->path.c_str()) != 0) {
        const int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return kFatFileWriteFailed;
    }
    return kFatFileSuccess;
}

// Writes each slice beside the file under a suffixed name, such as "tool_X86_64" for "tool". Stops
// at the first failure, with the files already written left in place. An empty table, as before
// fatFileReadHeader(), creates nothing and counts as success.
int fatFileExtractSlices(FatFile *file)
{
    if (!file)
        return kFatFileNoRecord;
    for (const FatArch &slice : file->slices) {
        const std::string name = file->path + suffixForCPUType(slice.cputype);
        std::printf("Creating %s (%u bytes)... ", name.c_str(), slice.size);
        const int out = createSliceFile(name);
        if (out < 0) {
            std::printf("failed.\n");
            return kFatFileCreateFailed;
        }
        const int copied = copySlice(*file, slice, out);
        close(out);
        if (copied != kFatFileSuccess) {
            std::printf("failed.\n");
            return copied;
        }
        std::printf("done.\n");
    }
    std::fflush(stdout);
    return kFatFileSuccess;
}

void fatFileDumpHeader(const FatFile *file)
{
    if (!file)
        return;
    std::printf("fat_header :\n--------------------------\n");
    std::printf("| fat_magic : 0x%x |\n", file->magic);
    std::printf("| nfat_arch : %u          |\n", file->sliceCount);
    std::printf("--------------------------\n");
    for (size_t i = 0; i < file->slices.size(); ++i) {
        const FatArch &slice = file->slices[i];
        std::printf("Arch %hu :\n", static_cast<unsigned short>(i));
        std::printf("---------------------------\n");
        std::printf("| cputype    : ");
        switch (int32_t(slice.cputype)) {
        case tw::kCPUTypeX86: std::printf("CPU_TYPE_X86 (%u)\n", slice.cputype); break;
        case tw::kCPUTypePowerPC: std::printf("CPU_TYPE_POWERPC (%u)\n", slice.cputype); break;
        case tw::kCPUTypeX86_64: std::printf("CPU_TYPE_X86_64 (%u)\n", slice.cputype); break;
        case tw::kCPUTypePowerPC64: std::printf("CPU_TYPE_POWERPC64 (%u)\n", slice.cputype); break;
        default: std::printf("CPU_TYPE_ANY (%u)\n", slice.cputype); break;
        }
        std::printf("| cpusubtype : %u\n", slice.cpusubtype);
        std::printf("| offset     : %u\n", slice.offset);
        std::printf("| size       : %u\n", slice.size);
        // The field is a power of two: 12 prints as 4096. A shift of 64 or more is undefined in
        // C++, so 0 is printed then.
        std::printf("| align      : %llu\n", slice.align < 64 ? 1ULL << slice.align : 0ULL);
        std::printf("---------------------------\n");
    }
    std::fflush(stdout);
}

std::string fatFileErrorText(int code)
{
    // Taken before anything else can change errno. Call this directly after the failing function,
    // or the text may give the reason for some other call.
    const std::string reason = std::strerror(errno);
    switch (code) {
    case kFatFileSuccess: return "No error.\n";
    case kFatFileAllocationFailed: return "malloc() failed.\n";
    case kFatFileOpenFailed: return "Error when opening file.\nopen() failed --> " + reason + ".\n";
    case kFatFileCreateFailed: return "Error when creating file\nopen() failed --> " + reason + ".\n";
    case kFatFileStatFailed: return "Error when getting file information\nstat() failed --> " + reason + ".\n";
    case kFatFileReadFailed: return "Error when reading file\nread() failed --> " + reason + ".\n";
    case kFatFileWriteFailed: return "Error when writing into file\nwrite() failed --> " + reason + ".\n";
    case kFatFileHeaderTooShort: return "Error when reading fat_header\nread() failed --> " + reason + ".\n";
    case kFatFileSliceTableUnreadable: return "Error when reading fat_arch\nread() failed --> " + reason + ".\n";
    case kFatFileNotMachArchive: return "This file is not a mach archive.\n";
    case kFatFileCannotBeReduced: return "The file can't be reduced.\n";
    case kFatFileUnknownArchitecture: return "You are running on unknow architecture.\n";
    case kFatFileAlreadyAllocated: return "File pointer already alocated.\n";
    default: return "Unknow error.\n";
    }
}

void fatFilePrintError(int code)
{
    std::fputs(fatFileErrorText(code).c_str(), stderr);
}

const char *fatFileLibraryVersion()
{
    return "1.1.0";
}

// Adds up the sizes of the slices that are not for the host: with 1200 bytes for the host beside
// slices of 1000 and 800, the answer is 1800. The header and the padding between slices are left
// out. A file that can't be read, or has no host slice, gives 0.
quint64 fatFileReducedSize(const QString &path)
{
    const QByteArray encoded = path.toLocal8Bit();
    FatFile *file = nullptr;
    if (fatFileOpen(&file, encoded.constData()) != kFatFileSuccess)
        return 0;
    quint64 saved = 0;
    const int index = fatFileReadHeader(file) == kFatFileSuccess ? fatFileHostSliceIndex(file) : -1;
    // The host slice must pass the same Mach-O check that fatFileThinToHost() makes before it
    // replaces a file.
    if (index >= 0 && file->slices.size() >= 2 && sliceIsMachO(*file, file->slices[size_t(index)])) {
        const int32_t host = hostCPUType();
        for (const FatArch &slice : file->slices) {
            if (int32_t(slice.cputype) != host)
                saved += slice.size;
        }
    }
    fatFileClose(&file);
    return saved;
}
