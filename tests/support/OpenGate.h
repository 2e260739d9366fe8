#pragma once
// Holds a process (the real root helper, say) at the moment it opens a
// chosen entry below a folder of the test's, until the test has made its
// change: the opens made through the folder's mount ask a thread of the
// gate's (fanotify's open permission events), which runs the test's step
// first when the path opened is the one waited for, and lets every other
// open go on at once. So a change comes exactly between what the process did
// before that open and what it does after, however fast the machine is.
// The folder is bound onto itself, so that only what is reached through it
// asks: use the gate only in a mount namespace of the test's own
// (MountNamespace.h), as root. Or it watches one file alone (watchFile): no
// mount is needed then, and only that file's opens ask. Its step runs on the
// gate's thread, where it must open nothing it watches. Header-only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace tw::test {

class OpenGate {
public:
    OpenGate() = default;
    OpenGate(const OpenGate &) = delete;
    OpenGate &operator=(const OpenGate &) = delete;
    ~OpenGate() { close(); }

    // Why no gate can be set on this machine; empty when one can.
    static QString whyUnavailable()
    {
        if (::geteuid() != 0)
            return QStringLiteral("needs root for the kernel's open permission events");
        const int probe = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (probe < 0)
            return QStringLiteral("no fanotify open permission events here: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(probe);
        return {};
    }

    // Starts answering the opens made below `folder`; false when this
    // machine cannot hold them (no open permission events, not root).
    bool watch(const QString &folder)
    {
        m_folder = QFile::encodeName(folder);
        if (::mount(m_folder.constData(), m_folder.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        m_bound = true;
        return start(FAN_MARK_MOUNT, FAN_OPEN_PERM | FAN_ONDIR, m_folder);
    }
    // Starts answering the opens of `file` alone.
    bool watchFile(const QString &file) { return start(0, FAN_OPEN_PERM, QFile::encodeName(file)); }

    // The next open of an entry whose path `opens` accepts waits until
    // `step` has run; with othersOnly, only an open by another process than
    // the test's own (the helper's, not a tool's running in the test).
    void holdAt(std::function<bool(const QByteArray &path)> opens, std::function<void()> step, bool othersOnly = false)
    {
        std::lock_guard lock(m_mutex);
        m_opens = std::move(opens);
        m_step = std::move(step);
        m_othersOnly = othersOnly;
    }
    // Whether an open was held and its step ran.
    bool held() const { return m_held; }

    // Lets every open go on, and unbinds the folder with whatever was
    // mounted below it meanwhile.
    void close()
    {
        if (m_thread.joinable()) {
            const quint64 one = 1;
            (void)!::write(m_stop, &one, sizeof(one));
            m_thread.join();
        }
        for (int *fd : {&m_events, &m_stop}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        if (m_bound)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_bound = false;
    }

private:
    bool start(unsigned int markFlags, quint64 mask, const QByteArray &path)
    {
        m_events = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        if (m_events < 0 || m_stop < 0
            || ::fanotify_mark(m_events, FAN_MARK_ADD | markFlags, mask, AT_FDCWD, path.constData()) != 0) {
            close();
            return false;
        }
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    void serve()
    {
        alignas(fanotify_event_metadata) char buffer[8192];
        for (;;) {
            pollfd waiting[2] = {{m_events, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waiting[1].revents)
                return; // what still waits is let go when the descriptor closes
            ssize_t length = ::read(m_events, buffer, sizeof(buffer));
            if (length <= 0)
                continue;
            for (auto *event = reinterpret_cast<fanotify_event_metadata *>(buffer); FAN_EVENT_OK(event, length);
                 event = FAN_EVENT_NEXT(event, length)) {
                if (event->fd < 0)
                    continue;
                if (event->mask & FAN_OPEN_PERM) {
                    holdIfWaitedFor(event->fd, event->pid);
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    (void)!::write(m_events, &allow, sizeof(allow));
                }
                ::close(event->fd);
            }
        }
    }

    void holdIfWaitedFor(int opened, pid_t opener)
    {
        std::lock_guard lock(m_mutex);
        if (!m_opens || (m_othersOnly && opener == ::getpid()))
            return;
        char path[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(opened);
        const ssize_t size = ::readlink(link.constData(), path, sizeof(path));
        if (size <= 0 || !m_opens(QByteArray(path, size)))
            return;
        m_opens = {};
        if (auto step = std::exchange(m_step, {}))
            step();
        m_held = true;
    }

    QByteArray m_folder;
    bool m_bound = false;
    int m_events = -1;
    int m_stop = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::function<bool(const QByteArray &)> m_opens; // under m_mutex
    std::function<void()> m_step;                    // under m_mutex
    bool m_othersOnly = false;                       // under m_mutex
    std::atomic<bool> m_held {false};
};

} // namespace tw::test
