// wipefreespace secureErase freespace <level> <volume path>
//
// Overwrites the free space of the volume mounted at the path (see
// WipeFreeSpace.h). Exit status: 0 done, 1 interrupted (SIGTERM, SIGINT or
// SIGHUP; "diskutil: interrupted" is the last line printed), 2 refused (bad
// arguments, unknown level, no volume, no folder to write), 3 failed.
// TIDEWELL_WIPE_SIZE_CAP=<bytes> makes the volume count as full after that
// many bytes; it exists for tests and benchmarks.

#include "WipeTool/WipeFreeSpace.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> interruptedFlag{false};

void onSignal(int)
{
    interruptedFlag.store(true);
}

void printOut(const std::string &text)
{
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= std::size_t(written);
    }
}

std::string homeFolder()
{
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// The per-user temporary folder: $TMPDIR unless it is the shared /tmp, else
// /tmp/tidewell-<uid> when it is ours and closed to others.
std::string temporaryFolder()
{
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp && std::string(tmp) != "/tmp" && std::string(tmp) != "/tmp/")
        return tmp;
    const std::string folder = "/tmp/tidewell-" + std::to_string(::getuid());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
        return folder;
    return {};
}

std::optional<std::uint64_t> sizeCap()
{
    const char *text = std::getenv("TIDEWELL_WIPE_SIZE_CAP");
    if (!text || !*text)
        return std::nullopt;
    char *end = nullptr;
    const unsigned long long cap = std::strtoull(text, &end, 10);
    if (*end != '\0')
        return std::nullopt;
    return cap;
}

} // namespace

int main(int argc, char **argv)
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (argc != 5 || std::strcmp(argv[1], "secureErase") != 0 || std::strcmp(argv[2], "freespace") != 0) {
        printOut("usage: wipefreespace secureErase freespace <level 0-4> <volume path>\n");
        return 2;
    }
    const auto level = wipe::parseLevel(argv[3]);
    if (!level) {
        printOut(std::string("wipefreespace: unknown level \"") + argv[3] + "\" (0 to 4)\n");
        return 2;
    }
    wipe::Options options;
    options.level = *level;
    options.volumePath = argv[4];
    options.fallbackFolders = {homeFolder(), temporaryFolder()};
    options.sizeCap = sizeCap();
    options.print = printOut;
    options.interrupted = &interruptedFlag;

    printOut("Started erase of free space, level " + std::to_string(*level) + "\n");
    const wipe::Result result = wipe::wipeFreeSpace(options);
    switch (result.outcome) {
    case wipe::Outcome::Finished:
        printOut("Finished erase of free space\n");
        return 0;
    case wipe::Outcome::Interrupted:
        printOut("diskutil: interrupted\n");
        return 1;
    case wipe::Outcome::Refused:
        printOut("wipefreespace: " + result.message + "\n");
        return 2;
    case wipe::Outcome::Failed:
        break;
    }
    printOut("wipefreespace: " + result.message + "\n");
    return 3;
}
