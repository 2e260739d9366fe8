#pragma once
// A process of another user that connects to a socket without pause until
// it is ended: keeping every connection until it has no descriptor left, or
// closing each at once. Counts its connections. Used by the listener's tests
// and by the helper's flood benchmark.

#include "RawPeer.h"

#include <atomic>
#include <csignal>
#include <grp.h>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {

class Flooder {
public:
    Flooder(const QByteArray &socketPath, uid_t uid, bool keeps)
    {
        void *shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                              -1, 0);
        if (shared == MAP_FAILED)
            return;
        m_count = new (shared) std::atomic<long>(0);
        m_pid = ::fork();
        if (m_pid != 0)
            return;
        ::close_range(3, ~0u, 0);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(3);
        // System calls only from here (see UserPeer.h: no heap in a child):
        // every descriptor it holds above stderr is a connection.
        for (;;) {
            const int fd = connectRaw(socketPath);
            if (fd < 0) {
                ::close_range(3, ~0u, 0);
                continue;
            }
            m_count->fetch_add(1);
            if (!keeps)
                ::close(fd);
        }
    }

    ~Flooder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_count)
            ::munmap(m_count, sizeof(*m_count));
    }

    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    long connections() const { return m_count ? m_count->load() : 0; }

private:
    pid_t m_pid = -1;
    std::atomic<long> *m_count = nullptr;
};

} // namespace tw::test
