// Feeds arbitrary bytes to the bundle check's reader of programs and shared
// libraries, as a file of a user's build could hold them (scripts/install-app
// has TidewellBundleCheck read every file of the build). The bytes are a
// file the reader opens by its path (an anonymous file in memory). Whatever
// it reads must be said one way: strings when readable, a reason when not.
#include "BundleCheck/ProgramLoading.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = ::memfd_create("program", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    for (size_t written = 0; written < size;) {
        const ssize_t got = ::write(fd, data + written, size - written);
        if (got <= 0)
            std::abort();
        written += size_t(got);
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    for (const quint64 pageSize : {quint64(4096), quint64(65536)}) {
        const tw::bundlecheck::ProgramLoading loading = tw::bundlecheck::readProgramLoading(path, pageSize);
        if (!loading.unreadable.isEmpty() && !loading.strings.isEmpty())
            std::abort(); // a file said unreadable still gave strings
        if (!loading.elf && !loading.strings.isEmpty())
            std::abort(); // strings from a file that is no ELF file
    }
    ::close(fd);
    return 0;
}
