#pragma once
// Holds another process at the moment it opens a given file, on the kernel's
// own permission event (fanotify, root only): the first open of the file by
// that process waits while the test's action runs, on a thread of the
// hold's, and every open is let through after it. A process of its own (the
// real helper) can so be stopped exactly where a user's program could act,
// without a step hook in it. Header-only.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

namespace tw::test {

class OpenHold {
public:
    // Why the hold cannot be set on this machine; empty when it can.
    static QString whyUnavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root for the kernel's permission events");
        const int probe = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (probe < 0)
            return QStringLiteral("no fanotify permission events here: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(probe);
        return {};
    }

    // Holds the first open of `file` by the process `pid` while `action`
    // runs. False (with nothing set up) when the kernel refuses.
    bool watch(const QString &file, pid_t pid, std::function<void()> action)
    {
        m_group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_group < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        if (::fanotify_mark(m_group, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.toLocal8Bit().constData()) != 0)
            return false;
        m_thread = std::thread([this, pid, action = std::move(action)] { serve(pid, action); });
        return true;
    }
    // Whether the action ran.
    bool held() const { return m_held; }

    // Lets whatever waits go on (closing the group allows it).
    ~OpenHold()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_group, m_stop[0], m_stop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

private:
    void serve(pid_t pid, const std::function<void()> &action)
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{m_group, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const ssize_t length = ::read(m_group, buffer, sizeof buffer);
            if (length <= 0)
                continue;
            auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!m_held && event->pid == pid) {
                    action();
                    m_held = true;
                }
                const fanotify_response allow {event->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t answered = ::write(m_group, &allow, sizeof allow);
                if (event->fd >= 0)
                    ::close(event->fd);
            }
        }
    }

    int m_group = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_held {false};
    std::thread m_thread;
};

} // namespace tw::test
