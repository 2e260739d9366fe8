#pragma once
// A peer of a listener in this test process, run as any user: a forked
// process that connects with that user's ids and then does what it is told
// (write bytes, or have another process write them), relaying everything the
// listener sends back. The test keeps its event loop running while it waits,
// so the listener works meanwhile. The process is ended when the object goes.
//
// The peer keeps root as its saved user, so that a process it forks can take
// another user's ids; its real and effective ids are the user's.

#include "RawPeer.h"

#include "Platform/XPC/XPCConnection.h"
#include "tests/support/TempEnvironment.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <array>
#include <csignal>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw::test {

class UserPeer {
public:
    UserPeer(const QByteArray &socketPath, uid_t uid)
    {
        int commands[2], results[2], acks[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(results, O_CLOEXEC) != 0 || ::pipe2(acks, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(commands[1]);
            ::close(results[0]);
            ::close(acks[0]);
            relay(socketPath, uid, commands[0], results[1], acks[1]);
        }
        ::close(commands[0]);
        ::close(results[1]);
        ::close(acks[1]);
        m_commands = commands[1];
        m_results = results[0];
        m_acks = acks[0];
        ::fcntl(m_results, F_SETFL, O_NONBLOCK);
    }

    ~UserPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_commands, m_results, m_acks}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    UserPeer(const UserPeer &) = delete;
    UserPeer &operator=(const UserPeer &) = delete;

    pid_t pid() const { return m_pid; }

    // Whether it connected (waits for it to say so).
    bool connected()
    {
        static_cast<void>(QTest::qWaitFor([&] { return pump(), m_status != 0; }, 10000));
        return m_status == 'C';
    }

    // Writes on the connection, from the peer process itself; returns once
    // the bytes are written (or the connection refused them).
    bool send(const QByteArray &bytes) { return command('W', ::getuid(), bytes) && waitForAck(); }
    // Starts writing and returns at once; waitForAck() tells when done.
    bool startSending(const QByteArray &bytes) { return command('W', ::getuid(), bytes); }
    // Has another process (of `writer`'s ids) write the bytes on the
    // connection. That process then holds the connection only in a message
    // in flight to itself, where no descriptor table shows it, and stays so;
    // returns once it does, without running the event loop.
    bool sendFromAnotherProcess(uid_t writer, const QByteArray &bytes)
    {
        return command('F', writer, bytes) && blockingAck();
    }

    // Maps a file into the peer process, executable (as a library loaded
    // into it would be) or not; true once mapped.
    bool mapFile(const QString &path, bool executable)
    {
        return command('M', executable ? 1 : 0, QFile::encodeName(path)) && waitForAck() && m_lastAck == '1';
    }
    // The peer process executes /bin/cat, which writes `bytes` on the
    // connection: the same process (pid, start time, user) running another
    // program. It then waits, and nothing the listener sends is relayed.
    bool execWriting(const QByteArray &bytes) { return command('E', ::getuid(), bytes) && waitForAck(); }

    // Runs the event loop until a command's bytes are written.
    bool waitForAck(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] {
            pollfd item {m_acks, POLLIN, 0};
            if (::poll(&item, 1, 0) <= 0)
                return false;
            return ::read(m_acks, &m_lastAck, 1) == 1;
        }, timeoutMs);
    }

    // The envelopes received so far, after running the event loop until
    // `count` have arrived, the listener closed the connection or the time
    // is up.
    std::vector<tw::xpc::Envelope> replies(size_t count, int timeoutMs = 10000)
    {
        static_cast<void>(
            QTest::qWaitFor([&] { return pump(), m_closed || envelopesIn(m_received).size() >= count; }, timeoutMs));
        return envelopesIn(m_received);
    }

    // Runs the event loop until the listener closes the connection.
    bool closedWithin(int timeoutMs)
    {
        return QTest::qWaitFor([&] { return pump(), m_closed; }, timeoutMs);
    }
    // Whether it has been closed, without waiting.
    bool isClosed() { return pump(), m_closed; }

private:
    bool command(char tag, uid_t uid, const QByteArray &payload)
    {
        QByteArray header(9, Qt::Uninitialized);
        header[0] = tag;
        qToBigEndian<quint32>(quint32(uid), header.data() + 1);
        qToBigEndian<quint32>(quint32(payload.size()), header.data() + 5);
        return writeAll(m_commands, header + payload);
    }

    bool blockingAck()
    {
        pollfd item {m_acks, POLLIN, 0};
        char byte;
        return ::poll(&item, 1, 20000) == 1 && ::read(m_acks, &byte, 1) == 1;
    }

    void pump()
    {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(m_results, chunk, sizeof(chunk));
            if (got <= 0) {
                if (got == 0)
                    m_closed = m_status != 0;
                return;
            }
            qsizetype at = 0;
            if (m_status == 0) {
                m_status = chunk[0];
                at = 1;
            }
            m_received.append(chunk + at, got - at);
        }
    }

    static bool readExactly(int fd, char *into, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t got = ::read(fd, into + done, length - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += size_t(got);
        }
        return true;
    }

    // The forked process: system calls only, and no heap. This process runs
    // many threads (the listener's looks among them), and a lock of the
    // allocator that one of them held when it forked stays held in the child
    // for ever: a malloc there could hang the peer.
    // Closes every descriptor above stderr but those kept: a peer must not
    // hold the listener's ends of other peers' connections.
    static void closeAllBut(std::array<int, 3> sorted)
    {
        std::sort(sorted.begin(), sorted.end());
        unsigned first = 3;
        for (int fd : sorted) {
            if (unsigned(fd) > first)
                ::close_range(first, unsigned(fd) - 1, 0);
            first = qMax(first, unsigned(fd) + 1);
        }
        ::close_range(first, ~0u, 0);
    }

    [[noreturn]] static void relay(const QByteArray &socketPath, uid_t uid, int commands, int results, int acks)
    {
        closeAllBut({commands, results, acks});
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, 0) != 0 || ::setresuid(uid, uid, 0) != 0))
            ::_exit(3);
        // Processes it forks end when it ends: they wait for this pipe's end.
        int lifeline[2];
        if (::pipe2(lifeline, O_CLOEXEC) != 0)
            ::_exit(4);
        const int fd = connectRaw(socketPath);
        const char status = fd >= 0 ? 'C' : 'X';
        writeAll(results, &status, 1);
        bool open = fd >= 0;
        if (!open)
            ::close(results);
        for (;;) {
            pollfd items[2] = {{commands, POLLIN, 0}, {open ? fd : -1, POLLIN, 0}};
            if (::poll(items, 2, -1) < 0)
                continue;
            if (open && (items[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char chunk[65536];
                const ssize_t got = ::read(fd, chunk, sizeof(chunk));
                if (got > 0) {
                    writeAll(results, chunk, size_t(got));
                } else {
                    open = false;
                    ::close(results);
                }
            }
            if (!(items[0].revents & (POLLIN | POLLHUP)))
                continue;
            char header[9];
            if (!readExactly(commands, header, sizeof(header)))
                ::_exit(0);
            const uid_t writer = qFromBigEndian<quint32>(header + 1);
            // The payload in memory of its own, ended by a NUL.
            const size_t size = qFromBigEndian<quint32>(header + 5);
            void *buffer = ::mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (buffer == MAP_FAILED)
                ::_exit(5);
            char *payload = static_cast<char *>(buffer);
            if (!readExactly(commands, payload, size))
                ::_exit(0);
            if (header[0] == 'W') {
                writeAll(fd, payload, size);
                writeAll(acks, "1", 1);
            } else if (header[0] == 'M') {
                const int file = ::open(payload, O_RDONLY | O_CLOEXEC);
                const int protection = PROT_READ | (writer ? PROT_EXEC : 0);
                void *mapped = file >= 0 ? ::mmap(nullptr, 4096, protection, MAP_PRIVATE, file, 0) : MAP_FAILED;
                if (file >= 0)
                    ::close(file);
                writeAll(acks, mapped != MAP_FAILED ? "1" : "0", 1);
            } else if (header[0] == 'E') {
                execWriting(fd, payload, size, acks);
            } else if (::fork() == 0) {
                ::close(commands);
                if (open)
                    ::close(results); // the test sees the connection close, not this process end
                ::close(lifeline[1]);
                writeFromAnotherProcess(fd, writer, payload, size, acks, lifeline[0]);
            }
            ::munmap(payload, size + 1);
        }
    }

    // Standard output is the connection; standard input a pipe holding the
    // bytes, whose other end cat itself keeps open so that it waits after.
    static void execWriting(int fd, const char *payload, size_t size, int acks)
    {
        int bytes[2];
        if (::pipe(bytes) != 0 || !writeAll(bytes[1], payload, size) || ::dup2(bytes[0], 0) < 0 || ::dup2(fd, 1) < 0) {
            writeAll(acks, "0", 1);
            return;
        }
        writeAll(acks, "1", 1);
        const char *arguments[] = {"cat", nullptr};
        ::execv("/bin/cat", const_cast<char *const *>(arguments));
        ::_exit(6);
    }

    [[noreturn]] static void writeFromAnotherProcess(int fd, uid_t writer, const char *payload, size_t size,
                                                     int acks, int lifeline)
    {
        if (writer != ::getuid()) {
            if (::setresuid(0, 0, 0) != 0 || ::setresgid(writer, writer, writer) != 0
                || ::setresuid(writer, writer, writer) != 0)
                ::_exit(3);
        }
        writeAll(fd, payload, size);
        // The connection goes into a message to this process, in flight.
        int stash[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, stash) != 0)
            ::_exit(4);
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        char byte = 'x';
        iovec io {&byte, 1};
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
        if (::sendmsg(stash[0], &message, 0) != 1)
            ::_exit(5);
        ::close(fd);
        writeAll(acks, "1", 1);
        while (::read(lifeline, &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    pid_t m_pid = -1;
    int m_commands = -1;
    int m_results = -1;
    int m_acks = -1;
    char m_status = 0;
    char m_lastAck = 0;
    bool m_closed = false;
    QByteArray m_received;
};

// Has the listener answer every request, remembering its "n" in `served`.
inline void answerAndRecord(tw::xpc::Listener &listener, std::vector<int> &served)
{
    listener.setEventHandler([&served](const tw::xpc::Event &event) {
        if (event.type != tw::xpc::Event::Type::Message)
            return;
        served.push_back(event.message.dictionary().value(QStringLiteral("n")).toInt());
        event.message.sendReply({});
    });
}

// A listener in this process on a socket every user may reach, answering
// every request and remembering its "n". Tests set its authoriser and
// limits before listen().
class UserPeerListenerTest : public TempEnvironmentTest {
protected:
    void SetUp() override
    {
        TempEnvironmentTest::SetUp();
        ::chmod(QFile::encodeName(env().base()).constData(), 0755);
        m_listener = std::make_unique<tw::xpc::Listener>(env().base() + QStringLiteral("/peers.socket"));
        answerAndRecord(*m_listener, m_served);
    }

    void TearDown() override
    {
        m_listener.reset();
        TempEnvironmentTest::TearDown();
    }

    bool listen()
    {
        m_path = QFile::encodeName(m_listener->socketPath());
        return m_listener->listen() && ::chmod(m_path.constData(), 0666) == 0;
    }

    std::unique_ptr<UserPeer> connectAs(uid_t uid)
    {
        auto peer = std::make_unique<UserPeer>(m_path, uid);
        EXPECT_TRUE(peer->connected()) << "uid " << uid;
        return peer;
    }

    static QByteArray request(int n, const QVariantMap &extra = {})
    {
        QVariantMap body = extra;
        body.insert(QStringLiteral("n"), n);
        return requestFrame(quint64(n), body);
    }

    // The refusal a listener sends before it closes: an error for request 0.
    static QString refusalIn(const std::vector<tw::xpc::Envelope> &envelopes)
    {
        for (const auto &envelope : envelopes) {
            if (envelope.identifier == 0)
                return envelope.error;
        }
        return {};
    }

    std::unique_ptr<tw::xpc::Listener> m_listener;
    QByteArray m_path;
    std::vector<int> m_served;
};

} // namespace tw::test
