#pragma once
// System-call stand-ins for the secure-removal tests: record every data write
// and rename, log the calls that change a file or its folder in order, fix the
// volume's transfer size, fail chosen calls and hold writers at a gate until
// the test opens it. State is process-wide, like the
// table it plugs into; SecureRemoverCalls resets it and restores the table.

#include "FileSystemHelper/Components/SecureRemover/SRMSystemCalls.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace srmtest {

// One logged call: "write", "datasync", "sync" (fsync), "truncate" on the
// entry named `name` (the last component of its path; for a folder too),
// "rename" from `name` to `to`, "unlink" of `name`.
struct Event {
    std::string call;
    std::string name;
    std::string to;
    bool operator==(const Event &) const = default;
};

inline std::string nameOfDescriptor(int fd)
{
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (length <= 0)
        return "?";
    const std::string path(link, std::size_t(length));
    return path.substr(path.rfind('/') + 1);
}

struct Record {
    static inline std::mutex mutex;
    static inline std::vector<std::size_t> writes;
    static inline std::vector<QByteArray> newNames;
    static inline std::vector<Event> events;
    static inline long blockSize = 4096;

    // Gate: writers wait here while it is closed.
    static inline std::condition_variable gateChanged;
    static inline bool gateClosed = false;
    static inline std::set<std::thread::id> waitingThreads;
    // Called inside each write before it happens, when set.
    static inline std::function<void()> beforeWrite;

    static void reset()
    {
        std::lock_guard lock(mutex);
        writes.clear();
        newNames.clear();
        events.clear();
        blockSize = 4096;
        gateClosed = false;
        waitingThreads.clear();
        beforeWrite = nullptr;
    }

    static ssize_t write(int fd, const void *buffer, std::size_t count)
    {
        std::function<void()> hook;
        {
            std::unique_lock lock(mutex);
            writes.push_back(count);
            events.push_back({"write", nameOfDescriptor(fd), {}});
            if (gateClosed) {
                waitingThreads.insert(std::this_thread::get_id());
                gateChanged.notify_all();
                gateChanged.wait_for(lock, std::chrono::seconds(20), [] { return !gateClosed; });
            }
            hook = beforeWrite;
        }
        if (hook)
            hook();
        return ::write(fd, buffer, count);
    }

    static int fstatfs(int fd, struct statfs *info)
    {
        const int result = ::fstatfs(fd, info);
        if (result == 0)
            info->f_bsize = blockSize;
        return result;
    }

    static int renameat2(int oldDir, const char *oldName, int newDir, const char *newName, unsigned int flags)
    {
        {
            std::lock_guard lock(mutex);
            newNames.push_back(QByteArray(newName));
        }
        const int result = ::renameat2(oldDir, oldName, newDir, newName, flags);
        if (result == 0)
            log({"rename", oldName, newName});
        return result;
    }

    static void log(Event event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    static int fdatasync(int fd)
    {
        log({"datasync", nameOfDescriptor(fd), {}});
        return ::fdatasync(fd);
    }
    static int fsync(int fd)
    {
        log({"sync", nameOfDescriptor(fd), {}});
        return ::fsync(fd);
    }
    static int ftruncate(int fd, off_t length)
    {
        log({"truncate", nameOfDescriptor(fd), {}});
        return ::ftruncate(fd, length);
    }
    static int unlinkat(int dirFd, const char *name, int flags)
    {
        const int result = ::unlinkat(dirFd, name, flags);
        if (result == 0)
            log({"unlink", name, {}});
        return result;
    }
    static std::vector<Event> recordedEvents()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    static void closeGate()
    {
        std::lock_guard lock(mutex);
        gateClosed = true;
    }

    static void openGate()
    {
        {
            std::lock_guard lock(mutex);
            gateClosed = false;
        }
        gateChanged.notify_all();
    }

    // Waits until `count` distinct threads are held at the gate.
    static bool waitForWaiters(std::size_t count) { return waitForWaitersFor(count, std::chrono::seconds(10)); }
    static bool waitForWaitersFor(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return gateChanged.wait_for(lock, timeout, [count] { return waitingThreads.size() >= count; });
    }

    static std::vector<std::size_t> recordedWrites()
    {
        std::lock_guard lock(mutex);
        return writes;
    }
};

// Installs the recording calls for the scope of a test.
class SecureRemoverCalls {
public:
    SecureRemoverCalls()
    {
        Record::reset();
        auto &calls = m_scope.calls();
        calls.write = Record::write;
        calls.fstatfs = Record::fstatfs;
        calls.renameat2 = Record::renameat2;
        calls.fdatasync = Record::fdatasync;
        calls.fsync = Record::fsync;
        calls.ftruncate = Record::ftruncate;
        calls.unlinkat = Record::unlinkat;
        // One write per block, so that the tables can count blocks.
        calls.minimumChunk = 0;
    }
    ~SecureRemoverCalls()
    {
        Record::openGate();
        Record::reset();
    }
    srm::SystemCalls &calls() { return m_scope.calls(); }

private:
    srm::ScopedSystemCalls m_scope;
};

// A one-shot reply catcher: the future of (error, userInfo).
template <typename Error, typename Info>
struct ReplyCatcher {
    std::shared_ptr<std::promise<std::pair<Error, Info>>> promise =
        std::make_shared<std::promise<std::pair<Error, Info>>>();
    std::shared_future<std::pair<Error, Info>> future = promise->get_future().share();

    auto reply()
    {
        return [p = promise](const Error &error, const Info &info) { p->set_value({error, info}); };
    }
    bool wait(int seconds = 20) const
    {
        return future.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }
    bool ready() const { return wait(0); }
    const Error &error() const { return future.get().first; }
    const Info &info() const { return future.get().second; }
};

} // namespace srmtest
