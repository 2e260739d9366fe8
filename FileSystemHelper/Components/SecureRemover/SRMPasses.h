#pragma once
// The overwrite passes of each secure mode, in one table that the secure
// remover and the free-space wipe tool share, and the buffer filling for a
// pass. Plain C++ with no Qt, so small tools can link it alone. Any thread.

#include <cstddef>
#include <span>

namespace srm {

enum class Mode { Simple, OpenBSD, DoD, DoE, Gutmann };

// One pass: fresh random bytes, one byte throughout, or three bytes repeating.
struct Pass {
    enum Kind { Random, Byte, Pattern } kind;
    unsigned char bytes[3];
};

std::span<const Pass> passesForMode(Mode mode);

// Fills the buffer for one pass: fresh random bytes, one byte throughout, or
// three bytes repeating from the start.
void fillBuffer(const Pass &pass, unsigned char *buffer, std::size_t size);

// Random bytes from the kernel's generator, or a per-thread generator seeded
// from it when that is unavailable.
void randomBytes(unsigned char *buffer, std::size_t size);

} // namespace srm
