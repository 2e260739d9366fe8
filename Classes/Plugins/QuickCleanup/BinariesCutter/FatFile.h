#pragma once
// Universal (fat) executables: reading their header and slice table, and
// thinning them to the slice this machine's processor runs.
//
// A fat file starts with an 8-byte header (magic, slice count) followed by one
// 20-byte entry per slice (CPU type, CPU subtype, offset, size, alignment as
// a power of two), every field a big-endian 32-bit number. Files starting
// CA FE BA BE or BE BA FE CA are accepted.
//
// Every operation works on one FatFile record and answers an integer code
// (kFatFileSuccess on success, a negative code otherwise; see
// fatFileErrorText). Nothing throws. Error messages reach standard error only
// through fatFilePrintError; fatFileExtractSlices and fatFileDumpHeader print
// to standard output.
//
// The header is checked before anything trusts it: the slice table must fit
// in the file and hold at most kFatFileMaxSlices entries, and every slice must
// lie after the table, inside the file, with a size above 0, sharing no byte
// with another slice. A file that
// fails these checks is refused by fatFileReadHeader and never written.
//
// Thinning writes the kept slice to a new file in the same folder, gives it
// the old file's mode and owner, flushes it and renames it over the old path,
// so the executable is either the old file or the complete slice, never a
// part. On any failure the new file is removed and the old one is unchanged.
// A file with more than one hard link is not thinned (the rename would leave
// the old contents under its other names), nor one whose path no longer
// names the file that was read when the rename comes (replaced meanwhile: the
// rename would put the old file's slice over the new one).
//
// A record is used by one thread at a time; the module keeps no shared state.

#include <QString>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

struct FatArch {
    uint32_t cputype = 0;
    uint32_t cpusubtype = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t align = 0;
};

struct FatFile {
    int descriptor = -1;
    std::string path;
    struct stat status {};
    uint32_t magic = 0;
    uint32_t sliceCount = 0;
    bool hasSliceTable = false;
    std::vector<FatArch> slices;
};

enum FatFileCode : int {
    kFatFileSuccess = 1,
    kFatFileAllocationFailed = -1,
    kFatFileOpenFailed = -2,
    kFatFileCreateFailed = -3,
    kFatFileStatFailed = -4,
    kFatFileReadFailed = -5,
    kFatFileWriteFailed = -6,
    kFatFileHeaderTooShort = -7,
    kFatFileSliceTableUnreadable = -8,
    kFatFileNotMachArchive = -9,
    kFatFileCannotBeReduced = -10,
    kFatFileRecordAllocationFailed = -11,
    kFatFileUnknownArchitecture = -12,
    kFatFileAlreadyAllocated = -13,
    kFatFileNoRecord = -14,
};

constexpr uint32_t kFatMagic = 0xcafebabe;
constexpr uint32_t kFatCigam = 0xbebafeca;
constexpr uint32_t kFatFileMaxSlices = 64;

// Opens the file read-only into a new record at *file (which must be null).
int fatFileOpen(FatFile **file, const char *path);
// The same without following a link at the path (a link answers
// kFatFileOpenFailed with errno ELOOP) and without waiting on a special
// file; the record's status is that of the file opened, read through its
// descriptor, for the caller to compare with what it expects before it
// writes.
int fatFileOpenEntry(FatFile **file, const char *path);
// Closes and frees the record and clears the pointer; a null record is ignored.
void fatFileClose(FatFile **file);
// Reads, decodes and checks the header and the slice table.
int fatFileReadHeader(FatFile *file);
bool fatFileIsUniversal(const FatFile *file);
// The first slice (in table order) of the host's CPU type; -1 when there is
// none, no record, or the host's type cannot be told.
int fatFileHostSliceIndex(const FatFile *file);
// Replaces the file with the host's slice alone. Refuses (kFatFileNotMachArchive)
// a host slice that does not start with a Mach-O header of that CPU type.
int fatFileThinToHost(FatFile *file);
// Writes every slice to "<path>_<ARCH>".
int fatFileExtractSlices(FatFile *file);
// The host's Mach-O CPU type, -1 when it cannot be told.
int32_t hostCPUType();
void fatFileDumpHeader(const FatFile *file);
// The message of a code (the system error text is filled in for the codes
// that carry one).
std::string fatFileErrorText(int code);
void fatFilePrintError(int code);
const char *fatFileLibraryVersion();

// Bytes thinning would save: the sizes of the slices of other CPU types than
// the host's, for a well-formed fat file of at least two slices whose host
// slice is a Mach-O of the host's type; 0 otherwise.
quint64 fatFileReducedSize(const QString &path);
