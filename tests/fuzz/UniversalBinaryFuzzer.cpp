// Feeds arbitrary bytes to the universal-binary reader as a file on disk
// (an anonymous memory file), reading its header and slice table and
// sizing what thinning would save. Nothing is written.
#include "Classes/Plugins/QuickCleanup/BinariesCutter/FatFile.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int descriptor = memfd_create("fuzz_universal_binary", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0 || pwrite(descriptor, data, size, 0) != ssize_t(size))
        std::abort();
    FatFile *file = nullptr;
    if (fatFileOpen(&file, path.c_str()) == kFatFileSuccess) {
        if (fatFileReadHeader(file) == kFatFileSuccess) {
            (void)fatFileIsUniversal(file);
            (void)fatFileHostSliceIndex(file);
        }
        fatFileClose(&file);
    }
    if (fatFileReducedSize(QString::fromStdString(path)) > size)
        std::abort(); // thinning can never save more than the file holds
    return 0;
}
