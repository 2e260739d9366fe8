/*
 * Fills a volume's free space with data, then overwrites that data pass by pass. wipeFreeSpace
 * checks the level and the volume, picks a folder, writes the first pass until nothing more fits,
 * and runs the remaining passes over the length that came out. FillFiles owns the descriptors; as
 * the files have no name, closing them gives the space back on every return. Progress counts bytes
 * across all passes, at first against an estimate and after the fill against the real length.
 * Interruption is checked before each write and before a pass is counted.
 */
#include "WipeTool/WipeFreeSpace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace wipe {

namespace {

// A multiple of 3 (three-byte patterns run on across writes) and of the page size.
constexpr std::size_t kBufferSize = 3 * 1024 * 1024;

constexpr srm::Pass kRandomPass{srm::Pass::Random, {0, 0, 0}};

struct FillFile {
    int fd = -1;
    std::uint64_t length = 0;
};

// Sole owner of the descriptors. The destructor covers the early returns, and closeAll sets each
// one to -1, so calling it twice does not close a number that has since been reused.
class FillFiles {
public:
    ~FillFiles() { closeAll(); }
    std::vector<FillFile> files;
    // The numbers are lent, not handed over: they stay open only until closeAll, and a caller must
    // not close them.
    std::vector<int> descriptors() const
    {
        std::vector<int> out;
        for (const FillFile &file : files)
            out.push_back(file.fd);
        return out;
    }
    void closeAll()
    {
        for (FillFile &file : files) {
            if (file.fd >= 0)
                ::close(file.fd);
            file.fd = -1;
        }
    }
};

// A folder on another device would fill the wrong file system, so a fallback must have the
// volume's device number.
bool sameDevice(const std::string &folder, dev_t device)
{
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device;
}

// Creating a file in a directory takes both write and search permission. access() checks them for
// the real user id, not the effective one.
bool writable(const std::string &folder)
{
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// An unnamed file in the folder: O_TMPFILE where the file system has it,
// else a new file removed from the folder at once.
int openFillFile(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only the errors that mean O_TMPFILE is unsupported lead to the second way. Others, such as a
    // full disk, go back to the caller, who reads errno.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string name = folder + "/.wipefreespace-XXXXXX";
    const int made = ::mkostemp(name.data(), O_CLOEXEC);
    if (made >= 0)
        ::unlink(name.c_str());
    return made;
}

class Progress {
public:
    Progress(const Options &options, std::uint64_t total)
        : m_options(options), m_total(std::max<std::uint64_t>(total, 1)),
          m_start(std::chrono::steady_clock::now())
    {
    }
    // Kept above the bytes already done, so the remaining amount stays positive. If 300 was
    // estimated for three passes but the first wrote 90, the total becomes 270 and progress stands
    // at 33%.
    void setTotal(std::uint64_t total) { m_total = std::max<std::uint64_t>(total, m_done + 1); }
    void add(std::uint64_t bytes)
    {
        m_done += bytes;
        const auto now = std::chrono::steady_clock::now();
        // The first call prints at once; later ones wait for the interval, but their bytes are
        // still counted.
        if (m_printed && now - m_lastPrint < m_options.progressInterval)
            return;
        m_printed = true;
        m_lastPrint = now;
        // Stops at 99 because the first pass can write more than estimated; 100% is printed only
        // at the very end.
        const int percent = int(std::min<std::uint64_t>(99, m_done * 100 / m_total));
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        // Assumes the average speed so far: 25 of 100 bytes in 10 seconds leaves 75 at 0.4 seconds
        // each, so 30 seconds. The inner min keeps the unsigned subtraction from wrapping when
        // more was written than expected.
        const double left = m_done ? elapsed / double(m_done) * double(m_total - std::min(m_done, m_total)) : 0;
        print(std::to_string(percent) + "% done, time remaining " + formatTimeLeft(std::uint64_t(left + 0.5)) + "\n");
    }
    void print(const std::string &text)
    {
        if (m_options.print)
            m_options.print(text);
    }

private:
    const Options &m_options;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastPrint;
    bool m_printed = false;
};

// Where in the buffer a write at `offset` starts, so that a three-byte
// pattern runs on unbroken across short writes.
std::size_t patternPhase(const srm::Pass &pass, std::uint64_t offset)
{
    // At offset 4 the phase is 1, so the write starts with the pattern's second byte, just where
    // the last one stopped.
    return pass.kind == srm::Pass::Pattern ? std::size_t(offset % 3) : 0;
}

bool isInterrupted(const Options &options)
{
    // Without a flag the wipe cannot be interrupted.
    return options.interrupted && options.interrupted->load();
}

// The error number is passed by value, so it is read before building the string could change
// errno.
std::string failure(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

std::optional<std::vector<srm::Pass>> passesForLevel(unsigned long level)
{
    // Copies the span into a vector, giving every level the same return type, the single random
    // pass included.
    auto of = [](std::span<const srm::Pass> passes) { return std::vector<srm::Pass>(passes.begin(), passes.end()); };
    switch (level) {
    case 0:
        return of(srm::passesForMode(srm::Mode::Simple));
    case 1:
        return std::vector<srm::Pass>{kRandomPass};
    case 2:
        return of(srm::passesForMode(srm::Mode::DoD));
    case 3:
        return of(srm::passesForMode(srm::Mode::Gutmann));
    case 4:
        return of(srm::passesForMode(srm::Mode::DoE));
    default:
        return std::nullopt;
    }
}

std::optional<unsigned long> parseLevel(const std::string &text)
{
    // The limit of three digits keeps stoul from overflowing and throwing. Signs and spaces are
    // refused, "03" gives 3, and "007" passes this test but fails the next, as there is no level
    // 7.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long level = std::stoul(text);
    if (!passesForLevel(level))
        return std::nullopt;
    return level;
}

std::string formatTimeLeft(std::uint64_t seconds)
{
    char text[32];
    // 3725 seconds give 1:02:05. Hours are not padded and may take more digits; even the largest
    // input needs 23 bytes with the terminator.
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  unsigned(seconds / 60 % 60), unsigned(seconds % 60));
    return text;
}

Result wipeFreeSpace(const Options &options)
{
    Result result;
    // Checks up to the choice of folder end in Refused, before any file is made. After them, a
    // plain return with a message means Failed, the default outcome.
    const auto passes = passesForLevel(options.level);
    if (!passes) {
        result.outcome = Outcome::Refused;
        result.message = "unknown level " + std::to_string(options.level) + " (0 to 4)";
        return result;
    }
    struct stat volume {};
    if (options.volumePath.empty() || ::stat(options.volumePath.c_str(), &volume) != 0 || !S_ISDIR(volume.st_mode)) {
        result.outcome = Outcome::Refused;
        result.message = "no volume at \"" + options.volumePath + "\"";
        return result;
    }
    std::string folder;
    if (writable(options.volumePath)) {
        folder = options.volumePath;
    } else {
        for (const std::string &candidate : options.fallbackFolders) {
            if (!candidate.empty() && sameDevice(candidate, volume.st_dev) && writable(candidate)) {
                folder = candidate;
                break;
            }
        }
    }
    if (folder.empty()) {
        result.outcome = Outcome::Refused;
        result.message = "no folder on \"" + options.volumePath + "\" that you may write to";
        return result;
    }

    struct statvfs space {};
    std::uint64_t expected = 0;
    // Only an estimate for the progress lines, using the blocks open to ordinary users: 1000
    // blocks of 4096 bytes make 4,096,000. If statvfs fails it stays 0 and the wipe still runs,
    // since the fill ends when writing does.
    if (::statvfs(folder.c_str(), &space) == 0)
        expected = std::uint64_t(space.f_bavail) * (space.f_frsize ? space.f_frsize : space.f_bsize);
    if (options.sizeCap)
        expected = std::min(expected, *options.sizeCap);
    Progress progress(options, expected * passes->size());

    // aligned_alloc wants a size that is a multiple of the alignment, which 3 MiB is of 4096, and
    // its memory has to be released with free.
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
        static_cast<unsigned char *>(std::aligned_alloc(4096, kBufferSize)), &std::free);
    if (!buffer) {
        result.message = "out of memory";
        return result;
    }
    FillFiles fill;
    auto interrupted = [&] {
        if (!isInterrupted(options))
            return false;
        fill.closeAll();
        result.outcome = Outcome::Interrupted;
        return true;
    };

    // First pass: fill the volume. A file that reaches the file system's
    // largest file size (FAT's 4 GiB) is followed by another.
    const srm::Pass &first = passes->front();
    srm::fillBuffer(first, buffer.get(), kBufferSize);
    bool full = false;
    std::uint64_t total = 0;
    while (!full) {
        const int fd = openFillFile(folder);
        if (fd < 0) {
            // No room for a further file means the volume is full, which ends the fill normally.
            // For the first file it is a failure, as nothing has been written.
            if (errno == ENOSPC && !fill.files.empty())
                break;
            result.message = failure("cannot create the fill file", errno);
            return result;
        }
        fill.files.push_back({fd, 0});
        // The reference stays valid because nothing is added to the vector until the inner loop
        // ends.
        FillFile &file = fill.files.back();
        bool fileDone = false;
        while (!fileDone) {
            if (interrupted())
                return result;
            std::size_t chunk = kBufferSize;
            // The total never passes the cap, so the subtraction cannot wrap. A cap of 4 MiB gives
            // writes of 3 MiB and 1 MiB, if none falls short, then a chunk of 0 that ends the
            // fill.
            if (options.sizeCap)
                chunk = std::size_t(std::min<std::uint64_t>(chunk, *options.sizeCap - total));
            if (chunk == 0) {
                full = true;
                break;
            }
            // Random data is made anew for each write, so the same block does not repeat through
            // the file; a pattern is filled in once, before the loop.
            if (first.kind == srm::Pass::Random)
                srm::fillBuffer(first, buffer.get(), chunk);
            const std::size_t phase = patternPhase(first, file.length);
            // Starting at the phase leaves that many bytes fewer in the buffer, so the length is
            // cut to stay inside it.
            const ssize_t written = ::write(fd, buffer.get() + phase, std::min(chunk, kBufferSize - phase));
            if (written > 0) {
                file.length += std::uint64_t(written);
                total += std::uint64_t(written);
                progress.add(std::uint64_t(written));
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            // The file has reached its largest size, so the outer loop opens another. The length
            // test matters: a file that cannot take even one byte falls through to the failure
            // below instead of opening new files forever.
            if (written < 0 && errno == EFBIG && file.length > 0) {
                fileDone = true;
                continue;
            }
            if (written < 0 && errno != ENOSPC && errno != EDQUOT) {
                result.message = failure("cannot write the fill file", errno);
                return result;
            }
            // Reached when space or quota has run out, or when write returns 0.
            full = true;
            break;
        }
    }
    // Flushing after each pass sends its data on before the next pass replaces it in the page
    // cache. EINVAL is let through, as it means the descriptor does not support syncing.
    for (const FillFile &file : fill.files) {
        if (::fdatasync(file.fd) != 0 && errno != EINVAL) {
            result.message = failure("cannot flush the fill file", errno);
            return result;
        }
    }
    if (interrupted())
        return result;
    result.bytesPerPass = total;
    result.passes = 1;
    progress.setTotal(total * passes->size());
    if (options.afterPass)
        options.afterPass(0, fill.descriptors());

    // Every further pass over the same length.
    for (std::size_t index = 1; index < passes->size(); ++index) {
        const srm::Pass &pass = (*passes)[index];
        // Sets up the whole buffer for a pattern pass, which then reuses it for every file; a
        // random pass refills its chunk before each write.
        srm::fillBuffer(pass, buffer.get(), kBufferSize);
        for (const FillFile &file : fill.files) {
            std::uint64_t offset = 0;
            while (offset < file.length) {
                if (interrupted())
                    return result;
                // The last chunk is cut to the file's length, so the file does not grow: 7 MiB is
                // written as 3, 3 and 1.
                const std::size_t chunk = std::size_t(std::min<std::uint64_t>(kBufferSize, file.length - offset));
                if (pass.kind == srm::Pass::Random)
                    srm::fillBuffer(pass, buffer.get(), chunk);
                const std::size_t phase = patternPhase(pass, offset);
                const ssize_t written = ::pwrite(file.fd, buffer.get() + phase, std::min(chunk, kBufferSize - phase), off_t(offset));
                if (written < 0 && errno == EINTR)
                    continue;
                // A result of 0 sets no errno and would repeat forever, so it is reported as an
                // I/O error. Unlike in the first pass, a full disk is a failure here.
                if (written <= 0) {
                    result.message = failure("cannot overwrite the fill file", written < 0 ? errno : EIO);
                    return result;
                }
                offset += std::uint64_t(written);
                progress.add(std::uint64_t(written));
            }
            if (::fdatasync(file.fd) != 0 && errno != EINVAL) {
                result.message = failure("cannot flush the fill file", errno);
                return result;
            }
        }
        if (interrupted())
            return result;
        // Counted only once every file is written and flushed, so an interrupted or failed result
        // reports completed passes only.
        result.passes = index + 1;
        if (options.afterPass)
            options.afterPass(index, fill.descriptors());
    }
    // Closed before the last line is printed, so the space is already released when 100% appears.
    fill.closeAll();
    progress.print("100%\n");
    result.outcome = Outcome::Finished;
    return result;
}

} // namespace wipe
