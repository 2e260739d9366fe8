#pragma once
// A peer of the helper's socket that speaks the wire format by hand, so tests
// can send what no well-behaved client would, from any process (a forked
// child included: only system calls after the frames are built).

#include "Platform/XPC/XPCFrame.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace tw::test {

// A connected descriptor, or -1.
inline int connectRaw(const QByteArray &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(),
                size_t(qMin<qsizetype>(socketPath.size(), sizeof(address.sun_path) - 1)));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A length-prefixed frame around any payload.
inline QByteArray rawFrame(const QByteArray &payload)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

inline QByteArray requestFrame(quint64 identifier, const QVariantMap &request)
{
    tw::xpc::Envelope envelope;
    envelope.identifier = identifier;
    envelope.body = request;
    return tw::xpc::encodeFrame(envelope);
}

// System calls only: a forked child of this many-threaded process may use
// it (a malloc there can wait for ever on a lock another thread held when
// the process forked).
inline bool writeAll(int fd, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // send() keeps a closed socket from raising SIGPIPE; pipes take write().
        ssize_t written = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (written < 0 && errno == ENOTSOCK)
            written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

inline bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

inline qint64 monotonicMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads until the peer closes, `frames` whole frames have arrived, or the
// time is up. Returns what was read; *closed tells whether the peer closed.
inline QByteArray readFrames(int fd, int frames, int timeoutMs, bool *closed = nullptr)
{
    QByteArray bytes;
    if (closed)
        *closed = false;
    const qint64 deadline = monotonicMs() + timeoutMs;
    auto wholeFrames = [&bytes] {
        int count = 0;
        qsizetype at = 0;
        while (bytes.size() - at >= 4) {
            const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
            if (bytes.size() - at - 4 < qsizetype(length))
                break;
            at += 4 + qsizetype(length);
            ++count;
        }
        return count;
    };
    while (wholeFrames() < frames) {
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            break;
        pollfd item {fd, POLLIN, 0};
        if (::poll(&item, 1, int(left)) <= 0)
            continue;
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

// The envelopes in a stream of reply frames (malformed ones end the list).
inline std::vector<tw::xpc::Envelope> envelopesIn(const QByteArray &bytes)
{
    tw::xpc::FrameReader reader;
    reader.append(bytes);
    std::vector<tw::xpc::Envelope> envelopes;
    while (auto next = reader.next())
        envelopes.push_back(*next);
    return envelopes;
}

} // namespace tw::test
