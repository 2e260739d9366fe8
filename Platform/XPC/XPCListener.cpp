#include "Platform/XPC/XPCListener.h"

#include "Platform/XPC/XPCListenerShared.h"
#include "Platform/XPC/XPCPeerConnection.h"
#include "Platform/XPC/XPCPeerLooks.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tw::xpc {
namespace {

// Creates the missing folders of a path with mode 0755; existing ones are
// left as they are.
bool makeFolders(const QByteArray &path)
{
    if (path.isEmpty())
        return true;
    struct stat info {};
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    if (::mkdir(path.constData(), 0755) < 0 && errno != EEXIST)
        return false;
    ::chmod(path.constData(), 0755);
    return true;
}

gid_t administratorsGroup()
{
    for (const char *name : {"sudo", "wheel", "admin"}) {
        if (const group *entry = ::getgrnam(name))
            return entry->gr_gid;
    }
    return gid_t(-1);
}

} // namespace

Listener::Listener(QString socketPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_looks(new PeerLooks(this)),
      m_startTimeReader([](pid_t pid) { return processStartTime(pid); }), m_shared(std::make_shared<Shared>())
{
    ignoreBrokenPipes();
}

Listener::~Listener()
{
    // Answers of looks still on their way are dropped with this object
    // (their threads end alone); their peers are closed here.
    for (int fd : std::as_const(m_filtering))
        ::close(fd);
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    if (m_reserveFd >= 0)
        ::close(m_reserveFd);
}

int Listener::peerCount() const
{
    return m_shared->peers;
}

int Listener::connectionsOf(uid_t uid) const
{
    return m_shared->descriptorsByUser.value(uid);
}

bool Listener::listen(Error *error)
{
    auto fail = [&](int code, const QString &context) {
        if (error)
            *error = Error::fromErrno(code, context);
        return false;
    };
    sockaddr_un address;
    if (!fillAddress(m_path, address)) {
        if (error)
            *error = socketPathTooLong(m_path);
        return false;
    }

    const QByteArray encoded = QFile::encodeName(m_path);
    const qsizetype slash = encoded.lastIndexOf('/');
    if (slash > 0 && !makeFolders(encoded.left(slash)))
        return fail(errno ? errno : ENOTDIR, QString::fromUtf8(encoded.left(slash)));

    struct stat info {};
    if (::lstat(encoded.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return fail(EEXIST, m_path);
        const int probe = connectTo(m_path);
        if (probe >= 0) {
            ::close(probe);
            return fail(EADDRINUSE, m_path);
        }
        ::unlink(encoded.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(errno, m_path);
    // Bytes a peer sends before it is accepted carry their writer's
    // credentials too.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    // Nobody else may connect before the mode below is set.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    const int bindError = errno;
    ::umask(previous);
    if (bound < 0) {
        ::close(fd);
        return fail(bindError, m_path);
    }
    // Owner and mode are final before the first peer can connect.
    const gid_t admins = administratorsGroup();
    if (::geteuid() == 0 && admins != gid_t(-1) && ::chown(encoded.constData(), 0, admins) == 0)
        ::chmod(encoded.constData(), 0660);
    else
        ::chmod(encoded.constData(), 0600);
    if (::listen(fd, SOMAXCONN) < 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(encoded.constData());
        return fail(code, m_path);
    }

    m_fd = fd;
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    m_notifier->setEnabled(true);
    connect(m_notifier, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

// Takes in a bounded number of peers; the notifier calls again for the
// rest once the peers already taken have been read.
void Listener::acceptPending()
{
    for (int taken = 0; taken < kAcceptsPerActivation;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            admit(fd);
            ++taken;
            continue;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            acceptAndDrop();
            return;
        default: // EAGAIN: nothing more waits
            return;
        }
    }
}

// Out of descriptors: the waiting peer is taken with the reserve descriptor
// and closed, so it learns at once and the listener does not spin on it.
// Without a reserve, the listener pauses briefly and tries again.
void Listener::acceptAndDrop()
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        qWarning("Service connection: out of descriptors; closing new peers until some are free");
    if (m_reserveFd >= 0) {
        ::close(m_reserveFd);
        m_reserveFd = -1;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && m_reserveFd >= 0) {
            QMetaObject::invokeMethod(this, &Listener::acceptPending, Qt::QueuedConnection);
            return;
        }
    }
    m_notifier->setEnabled(false);
    QTimer::singleShot(100, this, [this] {
        m_notifier->setEnabled(true);
        acceptPending();
    });
}

// A peer that hung up, or one beyond its user's limits, is closed before
// anything is read about its process; any other's program is looked at and
// the filter asked off this thread (PeerLooks), within the look's bound.
void Listener::admit(int fd)
{
    // Without a word sent, it can bring no request: a flood of
    // connect-and-close costs a few system calls each.
    char first;
    if (::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        ::close(fd);
        return;
    }
    PeerCredentials credentials;
    ucred peer {};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        qWarning("Service connection: refused a peer whose credentials cannot be read");
        ::close(fd);
        return;
    }
    credentials.pid = peer.pid;
    credentials.uid = peer.uid;
    credentials.gid = peer.gid;
    if (peer.uid != 0 && !m_shared->admits(peer.uid)) {
        ::close(fd);
        return;
    }
    credentials.startTime = m_startTimeReader(peer.pid);
    // Written by the look's thread; read here only once it has answered.
    auto looked = std::make_shared<PeerCredentials>(credentials);
    PeerLooks::Look look = [looked, filter = m_filter] {
        if (!processExecutable(looked->pid, &looked->executableDevice, &looked->executableInode)) {
            looked->executableDevice = 0;
            looked->executableInode = 0;
        }
        return !filter || filter(*looked) ? QString() : QStringLiteral("refused");
    };
    m_filtering.insert(fd);
    const bool started = m_looks->start(peer.uid, this, std::move(look),
                                        [this, fd, credentials, looked](const std::optional<QString> &answer) {
                                            if (!answer) {
                                                qWarning("Service connection: the program of pid %d uid %d was not "
                                                         "looked at in time",
                                                         int(credentials.pid), int(credentials.uid));
                                                filtered(fd, credentials, false);
                                                return;
                                            }
                                            filtered(fd, *looked, answer->isEmpty());
                                        });
    if (!started) {
        qWarning("Service connection: uid %d has too many processes that could not be looked at",
                 int(credentials.uid));
        filtered(fd, credentials, false);
    }
}

void Listener::filtered(int fd, const PeerCredentials &credentials, bool passed)
{
    m_filtering.remove(fd);
    if (passed) {
        adopt(fd, credentials);
        return;
    }
    qWarning("Service connection: refused peer pid %d uid %d", int(credentials.pid), int(credentials.uid));
    ::close(fd);
    if (credentials.uid != 0)
        m_shared->released(credentials.uid);
}

void Listener::adopt(int fd, const PeerCredentials &credentials)
{
    // Every read then says which process wrote the bytes (the listening
    // socket passes this on to what it accepts; set again to be sure).
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
    PeerSettings settings {m_handler,         m_idleTimeoutMs, m_authorizationTimeoutMs,
                           m_startTimeReader, m_processCheck,  m_looks};
    auto *connection = new PeerConnection(fd, credentials, std::move(settings), m_shared, this);
    connection->start(m_authorizer);
}

} // namespace tw::xpc
