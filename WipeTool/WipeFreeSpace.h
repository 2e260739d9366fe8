#pragma once
// The free-space wipe: fills the free space of a volume with one file the
// volume's folders never show (O_TMPFILE, or a file unlinked as soon as it
// is made), then writes every further pass of the chosen level over the same
// length, flushing each pass to the device. Closing the file gives the space
// back, however the wipe ends.
//
// Levels: 0 one pass of zeros, 1 one pass of random data, 2 US DoD (7
// passes), 3 Gutmann (35 passes and a closing zero pass), 4 US DoE (3
// passes); the patterns are the secure remover's (SRMPasses.h).
//
// Progress goes to `print` as "NN% done, time remaining H:MM:SS" lines, at
// most twice a second. The wipe runs on the calling thread; `interrupted` is
// polled between writes (a signal handler sets it). Plain C++, no Qt.

#include "FileSystemHelper/Components/SecureRemover/SRMPasses.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wipe {

// The passes of a level; nothing for a level that does not exist.
std::optional<std::vector<srm::Pass>> passesForLevel(unsigned long level);

// A level given as text: decimal digits only, 0 to 4.
std::optional<unsigned long> parseLevel(const std::string &text);

// "H:MM:SS" for whole seconds.
std::string formatTimeLeft(std::uint64_t seconds);

enum class Outcome { Finished, Interrupted, Refused, Failed };

struct Options {
    unsigned long level = 0;
    std::string volumePath;
    // Where the fill file goes when the volume's own folder is not writable:
    // tried in order, each only when it lies on the volume's device.
    std::vector<std::string> fallbackFolders;
    // Test seam: the volume counts as full once this many bytes are written.
    std::optional<std::uint64_t> sizeCap;
    std::function<void(const std::string &)> print;
    const std::atomic<bool> *interrupted = nullptr;
    // Called after each pass has been flushed, with the pass's index and the
    // descriptors of the fill files (for tests that read the data back).
    std::function<void(std::size_t pass, const std::vector<int> &files)> afterPass;
    std::chrono::milliseconds progressInterval{500};
};

struct Result {
    Outcome outcome = Outcome::Failed;
    std::uint64_t bytesPerPass = 0; // the length the first pass wrote
    std::size_t passes = 0;         // passes finished
    std::string message;            // why it was refused or failed
};

Result wipeFreeSpace(const Options &options);

} // namespace wipe
