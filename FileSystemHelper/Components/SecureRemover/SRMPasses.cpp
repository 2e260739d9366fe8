/*
 * Holds the byte sequences each mode writes and turns one pass into buffer contents.
 * passesForMode() returns a view of a constant table that lives as long as the program, so callers
 * may keep it. For each pass in order they then call fillBuffer(), which gets its random data from
 * randomBytes(). The one shared state is a fallback generator per thread, so no locking is needed.
 */
#include "FileSystemHelper/Components/SecureRemover/SRMPasses.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace srm {

namespace {

constexpr Pass R{Pass::Random, {0, 0, 0}};
constexpr Pass byte(unsigned char b) { return Pass{Pass::Byte, {b, b, b}}; }
constexpr Pass pattern(unsigned char a, unsigned char b, unsigned char c)
{
    return Pass{Pass::Pattern, {a, b, c}};
}

constexpr Pass kSimplePasses[] = {byte(0x00)};
constexpr Pass kOpenBSDPasses[] = {byte(0xFF), byte(0x00), byte(0xFF)};
constexpr Pass kDoDPasses[] = {byte(0xF6), byte(0x00), byte(0xFF), R, byte(0x00), byte(0xFF), R};
constexpr Pass kDoEPasses[] = {R, R, pattern(0x44, 0x6F, 0x45)};
constexpr Pass kGutmannPasses[] = {
    R, R, R, R,
    byte(0x55), byte(0xAA),
    pattern(0x92, 0x49, 0x24), pattern(0x49, 0x24, 0x92), pattern(0x24, 0x92, 0x49),
    byte(0x00), byte(0x11), byte(0x22), byte(0x33), byte(0x44), byte(0x55), byte(0x66), byte(0x77),
    byte(0x88), byte(0x99), byte(0xAA), byte(0xBB), byte(0xCC), byte(0xDD), byte(0xEE), byte(0xFF),
    pattern(0x92, 0x49, 0x24), pattern(0x49, 0x24, 0x92), pattern(0x24, 0x92, 0x49),
    pattern(0x6D, 0xB6, 0xDB), pattern(0xB6, 0xDB, 0x6D), pattern(0xDB, 0x6D, 0xB6),
    R, R, R, R,
    byte(0x00),
};
// 4 random, 2 single-byte, 3 pattern, 16 single-byte (0x00 to 0xFF), 6 pattern, 4 random and a
// closing zero pass make 36; adding or dropping one without changing this number stops the build.
static_assert(std::size(kGutmannPasses) == 36);

// The per-thread fallback generator, seeded from the kernel when it can be.
std::mt19937_64 &fallbackGenerator()
{
    thread_local std::mt19937_64 generator = [] {
        std::uint64_t seed = 0;
        // Does not wait for the kernel's pool to be ready; a short read counts as failure too. The
        // thread id in the substitute seed keeps threads that start in the same second apart.
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
            seed = static_cast<std::uint64_t>(::getpid()) ^ static_cast<std::uint64_t>(::time(nullptr))
                ^ std::hash<std::thread::id>{}(std::this_thread::get_id());
        }
        return std::mt19937_64(seed);
    }();
    return generator;
}

} // namespace

std::span<const Pass> passesForMode(Mode mode)
{
    switch (mode) {
    case Mode::Simple:
        return kSimplePasses;
    case Mode::OpenBSD:
        return kOpenBSDPasses;
    case Mode::DoD:
        return kDoDPasses;
    case Mode::DoE:
        return kDoEPasses;
    case Mode::Gutmann:
        break;
    }
    // Gutmann lands here, and so would a value outside the enum: the longest table is the
    // fallback, never an empty one.
    return kGutmannPasses;
}

void fillBuffer(const Pass &pass, unsigned char *buffer, std::size_t size)
{
    switch (pass.kind) {
    case Pass::Random:
        randomBytes(buffer, size);
        break;
    case Pass::Byte:
        std::memset(buffer, pass.bytes[0], size);
        break;
    case Pass::Pattern:
        // Five bytes of 0x92 0x49 0x24 come out as 92 49 24 92 49; the next call starts again at
        // 0x92.
        for (std::size_t i = 0; i < size; ++i)
            buffer[i] = pass.bytes[i % 3];
        break;
    }
}

void randomBytes(unsigned char *buffer, std::size_t size)
{
    // The kernel may return fewer bytes than asked, so the pointer and size move on by what came.
    // An interrupted call is repeated; another failure ends the loop with size still counting the
    // unfilled rest.
    while (size > 0) {
        const ssize_t got = ::getrandom(buffer, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    auto &generator = fallbackGenerator();
    // Fills only what the kernel left over; after a full read size is 0 and nothing is written
    // here.
    for (std::size_t i = 0; i < size; ++i)
        buffer[i] = static_cast<unsigned char>(generator() & 0xFF);
}

} // namespace srm
