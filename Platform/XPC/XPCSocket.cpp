/*
 * Addresses and connects Unix-domain stream sockets. servicePath() picks the path, fillAddress()
 * turns it into a sockaddr_un, and connectTo() opens a descriptor that the caller owns and must
 * close. Failures come back as false, or as -1 with errno set.
 */
#include "Platform/XPC/XPCSocket.h"

#include "Platform/Foundation/SearchPaths.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::xpc {

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Only the default action is replaced, so a handler installed earlier, or SIG_IGN already
        // in force, stays as it is.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

Error socketPathTooLong(const QString &path)
{
    return Error(kPOSIXErrorDomain, ENAMETOOLONG,
                 QStringLiteral("%1 is %2 bytes; a socket's path holds at most %3")
                     .arg(path)
                     .arg(QFile::encodeName(path).size())
                     .arg(kLongestSocketPath));
}

bool fillAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.size() > kLongestSocketPath)
        return false;
    // The zeroed buffer supplies the path's ending zero, since the copy below takes the encoded
    // bytes alone.
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

int connectTo(const QString &path)
{
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // close() may overwrite errno, and the caller needs the reason connect() failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

QString servicePath(const QString &serviceName)
{
    const QString override = qEnvironmentVariable("TIDEWELL_HELPER_SOCKET");
    if (!override.isEmpty())
        return override;
    return rootPath(QStringLiteral("/var/run/") + serviceName);
}

} // namespace tw::xpc
