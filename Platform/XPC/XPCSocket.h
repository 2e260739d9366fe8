#pragma once
// The service socket both ends use: where a service listens, and the few
// socket calls the listener and the client share.

#include "Platform/Foundation/Error.h"

#include <QString>

#include <sys/un.h>

namespace tw::xpc {

inline const QString kConnectionInvalidDescription = QStringLiteral("Connection invalid");
// The key under which a reply carries an operation's error description.
inline const QString kErrorDescriptionKey = QStringLiteral("XPCErrorDescription");

// The socket path of a service: $TIDEWELL_HELPER_SOCKET when set, else
// rootPath("/var/run/<serviceName>").
QString servicePath(const QString &serviceName);

// Makes writes to a closed socket fail with EPIPE instead of ending the
// process (once per process; a handler already set is kept).
void ignoreBrokenPipes();
// The longest path a socket's address holds, in bytes (its end is a zero).
inline constexpr qsizetype kLongestSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;
// The error for a path too long for a socket: "<path> is N bytes; a socket's
// path holds at most 107" (POSIX domain, ENAMETOOLONG).
Error socketPathTooLong(const QString &path);
// The address of a socket path; false when the path does not fit.
bool fillAddress(const QString &path, sockaddr_un &address);
// A connected socket descriptor, or -1 with errno set.
int connectTo(const QString &path);

} // namespace tw::xpc
