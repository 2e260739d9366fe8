#pragma once
// A FUSE file system of a test's own that serves a few files it was given
// (each with the owner, mode and modification time it says), on a thread of
// its own, until told to fall silent: from then on it reads the kernel's
// requests and answers none, so whatever asks it waits, as on a user's mount
// that stopped answering. Its folders can be listed, entries removed (unlink,
// rmdir) and renamed, files and folders made in them, and its files written,
// truncated and given times, owner and mode (as a shredder or `cp -p`
// does); files can also be added while it serves, renames may be told
// to take no flags (refuseRenameFlags), and a file may be replaced by a new
// version at the moment a request unlinks or renames it (replaceBeforeItGoes). Like
// some user-space and network file systems it keeps no status-change time of
// its own: it reports the modification time in its place, and no birth time.
// Mount it inside runInOwnMountNamespace (MountNamespace.h), as root.
// Header-only, with the INIT answer any FUSE mount of a test gives.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fuse.h>
#include <mutex>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace tw::test {

// The answer to the kernel's FUSE_INIT of a mount: this kernel's protocol,
// small writes, no feature asked for.
inline fuse_init_out fuseInitReply(const fuse_init_in &init)
{
    fuse_init_out out {};
    out.major = FUSE_KERNEL_VERSION;
    out.minor = FUSE_KERNEL_MINOR_VERSION;
    out.max_readahead = init.max_readahead;
    out.max_background = 16;
    out.congestion_threshold = 12;
    out.max_write = 4096;
    out.time_gran = 1;
    return out;
}

class ServingFuseMount {
public:
    // How long silence lasts at most: a test whose code waits on the mount
    // where it must not fails instead of waiting for ever.
    static constexpr std::chrono::seconds kLongestSilence {60};

    // A file at `path` (relative, "a/b/c"; its folders are made, root's,
    // mode 0755) holding `contents`, reported as owned by `uid`, modified
    // (and so changed) at `modified` (seconds and nanoseconds since the
    // epoch; 0: a fixed moment long past). May be called while it serves.
    void addFile(const QByteArray &path, const QByteArray &contents, uid_t uid, mode_t mode,
                 struct timespec modified = {})
    {
        std::lock_guard lock(m_mutex);
        quint64 parent = FUSE_ROOT_ID;
        const QList<QByteArray> names = path.split('/');
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool last = i == names.size() - 1;
            quint64 found = 0;
            for (const Node &node : m_nodes) {
                if (node.parent == parent && node.name == names[i])
                    found = node.id;
            }
            if (!found) {
                Node node;
                node.id = m_nextId++;
                node.parent = parent;
                node.modified = modified.tv_sec || modified.tv_nsec ? modified : timespec{1000000000, 0};
                node.name = names[i];
                node.mode = last ? (S_IFREG | mode) : (S_IFDIR | 0755);
                node.uid = last ? uid : 0;
                node.contents = last ? contents : QByteArray();
                m_nodes.append(node);
                found = node.id;
            }
            parent = found;
        }
    }

    ~ServingFuseMount()
    {
        abort();
        if (m_server.joinable())
            m_server.join();
        if (!m_at.isEmpty())
            ::umount2(m_at.constData(), MNT_DETACH);
    }

    // Mounts at `at` (for every user: allow_other) and starts serving.
    bool mount(const QByteArray &at)
    {
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        const QByteArray options =
            "fd=" + QByteArray::number(m_fd) + ",rootmode=40755,user_id=0,group_id=0,allow_other";
        if (::mount("tidewell-serving", at.constData(), "fuse", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return false;
        m_at = at;
        m_server = std::thread([this] { serve(); });
        return true;
    }

    // The next request that would unlink or rename away an entry named
    // `name` (in any folder) first puts a new file holding `contents` in its
    // place (another inode, made now), as an editor's save renames a new
    // version over a file: the change lands exactly between the remover's
    // last look at the name and its act on it. May be called while it serves.
    void replaceBeforeItGoes(const QByteArray &name, const QByteArray &contents)
    {
        std::lock_guard lock(m_mutex);
        m_replaceName = name;
        m_replaceWith = contents;
    }
    // Whether that replacement was made.
    bool replacedBeforeItWent() const
    {
        std::lock_guard lock(m_mutex);
        return m_replaced;
    }

    // From now on nothing is answered.
    void fallSilent() { m_silent = true; }
    // Renames then take no flags (neither RENAME_NOREPLACE nor
    // RENAME_EXCHANGE), as on many user-space file systems and the kernel's
    // NFS client. Call before it serves.
    void refuseRenameFlags() { m_renameTakesNoFlags = true; }
    bool isSilent() const
    {
        std::lock_guard lock(m_mutex);
        return m_silent && !m_ended;
    }
    // Requests heard since falling silent, by opcode (FUSE_GETATTR …).
    int heardWhileSilent(quint32 opcode) const
    {
        std::lock_guard lock(m_mutex);
        return m_heard.value(opcode);
    }

    // Ends the connection: everything waiting on it fails at once.
    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }

private:
    struct Node {
        quint64 id = 0;
        quint64 parent = 0;
        QByteArray name;
        mode_t mode = 0;
        uid_t uid = 0;
        QByteArray contents;
        struct timespec modified {};
    };

    // Under m_mutex.
    const Node *node(quint64 id) const
    {
        for (const Node &candidate : m_nodes) {
            if (candidate.id == id)
                return &candidate;
        }
        return nullptr;
    }
    Node *node(quint64 id)
    {
        for (Node &candidate : m_nodes) {
            if (candidate.id == id)
                return &candidate;
        }
        return nullptr;
    }
    qsizetype indexOf(quint64 parent, const QByteArray &name) const
    {
        for (qsizetype i = 0; i < m_nodes.size(); ++i) {
            if (m_nodes.at(i).parent == parent && m_nodes.at(i).name == name)
                return i;
        }
        return -1;
    }

    fuse_attr attributes(quint64 id) const
    {
        fuse_attr attr {};
        attr.ino = id;
        attr.nlink = 1;
        attr.blksize = 4096;
        if (const Node *found = node(id)) {
            attr.mode = found->mode;
            attr.uid = found->uid;
            attr.size = quint64(found->contents.size());
            attr.blocks = (attr.size + 511) / 512;
            attr.mtime = attr.ctime = attr.atime = quint64(found->modified.tv_sec);
            attr.mtimensec = attr.ctimensec = attr.atimensec = quint32(found->modified.tv_nsec);
        } else {
            attr.mode = S_IFDIR | 0755; // the root
            attr.nlink = 2;
        }
        return attr;
    }

    void reply(quint64 unique, int error, const void *body = nullptr, size_t size = 0)
    {
        fuse_out_header header {};
        header.len = quint32(sizeof(header) + size);
        header.error = -error;
        header.unique = unique;
        QByteArray out(reinterpret_cast<const char *>(&header), sizeof(header));
        if (size)
            out.append(static_cast<const char *>(body), qsizetype(size));
        (void)!::write(m_fd, out.constData(), size_t(out.size()));
    }

    void serve()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            pollfd item {m_fd, POLLIN, 0};
            const int ready = ::poll(&item, 1, 50);
            {
                std::lock_guard lock(m_mutex);
                if (m_silent && !m_silenceStarted) {
                    m_silenceStarted = true;
                    m_silentSince = std::chrono::steady_clock::now();
                }
                if (m_silenceStarted && std::chrono::steady_clock::now() - m_silentSince > kLongestSilence)
                    m_ended = true;
                if (m_ended)
                    break;
            }
            if (ready <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
            if (got < ssize_t(sizeof(fuse_in_header)))
                continue;
            fuse_in_header in {};
            std::memcpy(&in, buffer.data(), sizeof(in));
            const char *argument = buffer.data() + sizeof(in);
            if (m_silent) {
                std::lock_guard lock(m_mutex);
                ++m_heard[in.opcode];
                continue;
            }
            std::lock_guard lock(m_mutex);
            answer(in, argument);
        }
        ::close(m_fd);
        m_fd = -1;
    }

    // Under m_mutex: the replacement replaceBeforeItGoes asked for, when
    // this request is the one it waits for.
    void replaceIfWaitedFor(const fuse_in_header &in, const char *argument)
    {
        if (m_replaceName.isEmpty())
            return;
        const char *name = argument;
        if (in.opcode == FUSE_RENAME)
            name += sizeof(fuse_rename_in);
        else if (in.opcode == FUSE_RENAME2)
            name += sizeof(fuse_rename2_in);
        else if (in.opcode != FUSE_UNLINK)
            return;
        const qsizetype at = indexOf(in.nodeid, QByteArray(name));
        if (QByteArray(name) != m_replaceName || at < 0)
            return;
        Node version = m_nodes.at(at);
        m_nodes.removeAt(at);
        version.id = m_nextId++;
        version.contents = std::exchange(m_replaceWith, {});
        ::clock_gettime(CLOCK_REALTIME, &version.modified);
        m_nodes.append(version);
        m_replaceName.clear();
        m_replaced = true;
    }

    void answer(const fuse_in_header &in, const char *argument)
    {
        replaceIfWaitedFor(in, argument);
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init {};
            std::memcpy(&init, argument, sizeof(init));
            const fuse_init_out out = fuseInitReply(init);
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_LOOKUP: {
            const QByteArray name(argument);
            for (const Node &candidate : m_nodes) {
                if (candidate.parent == in.nodeid && candidate.name == name) {
                    fuse_entry_out out {}; // nothing cached: every look asks again
                    out.nodeid = candidate.id;
                    out.generation = 1;
                    out.attr = attributes(candidate.id);
                    reply(in.unique, 0, &out, sizeof(out));
                    return;
                }
            }
            reply(in.unique, ENOENT);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out {};
            out.attr = attributes(in.nodeid);
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_OPEN: {
            fuse_open_out out {};
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_READ: {
            fuse_read_in read {};
            std::memcpy(&read, argument, sizeof(read));
            const Node *found = node(in.nodeid);
            const QByteArray contents = found ? found->contents : QByteArray();
            const QByteArray part = contents.mid(qsizetype(qMin<quint64>(read.offset, quint64(contents.size()))),
                                                 qsizetype(read.size));
            reply(in.unique, 0, part.constData(), size_t(part.size()));
            return;
        }
        case FUSE_OPENDIR: {
            fuse_open_out out {};
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_READDIR: {
            fuse_read_in read {};
            std::memcpy(&read, argument, sizeof(read));
            // Every child, each with its index as the offset of the next.
            QByteArray out;
            quint64 index = 0;
            for (const Node &child : m_nodes) {
                if (child.parent != in.nodeid)
                    continue;
                if (index++ < read.offset)
                    continue;
                QByteArray record(qsizetype(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + size_t(child.name.size()))), 0);
                fuse_dirent entry {};
                entry.ino = child.id;
                entry.off = index;
                entry.namelen = quint32(child.name.size());
                entry.type = (child.mode & S_IFMT) >> 12;
                std::memcpy(record.data(), &entry, FUSE_NAME_OFFSET);
                std::memcpy(record.data() + FUSE_NAME_OFFSET, child.name.constData(), size_t(child.name.size()));
                if (quint32(out.size() + record.size()) > read.size)
                    break;
                out += record;
            }
            reply(in.unique, 0, out.constData(), size_t(out.size()));
            return;
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR: {
            const QByteArray name(argument);
            for (qsizetype i = 0; i < m_nodes.size(); ++i) {
                const Node &candidate = m_nodes.at(i);
                if (candidate.parent != in.nodeid || candidate.name != name)
                    continue;
                const bool folder = S_ISDIR(candidate.mode);
                if (folder != (in.opcode == FUSE_RMDIR)) {
                    reply(in.unique, folder ? EISDIR : ENOTDIR);
                    return;
                }
                for (const Node &child : m_nodes) {
                    if (child.parent == candidate.id) {
                        reply(in.unique, ENOTEMPTY);
                        return;
                    }
                }
                m_nodes.removeAt(i);
                reply(in.unique, 0);
                return;
            }
            reply(in.unique, ENOENT);
            return;
        }
        case FUSE_MKDIR:
        case FUSE_CREATE: {
            const bool folder = in.opcode == FUSE_MKDIR;
            fuse_create_in create {};
            fuse_mkdir_in mkdir {};
            if (folder)
                std::memcpy(&mkdir, argument, sizeof(mkdir));
            else
                std::memcpy(&create, argument, sizeof(create));
            const QByteArray name(argument + (folder ? sizeof(mkdir) : sizeof(create)));
            if (indexOf(in.nodeid, name) >= 0) {
                reply(in.unique, EEXIST);
                return;
            }
            Node made;
            made.id = m_nextId++;
            made.parent = in.nodeid;
            made.name = name;
            made.mode = folder ? S_IFDIR | (mkdir.mode & 07777 & ~mkdir.umask)
                               : S_IFREG | (create.mode & 07777 & ~create.umask);
            made.uid = in.uid;
            ::clock_gettime(CLOCK_REALTIME, &made.modified);
            m_nodes.append(made);
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out {};
            out.entry.nodeid = made.id;
            out.entry.generation = 1;
            out.entry.attr = attributes(made.id);
            // A folder is answered with its entry alone.
            reply(in.unique, 0, &out, folder ? sizeof(out.entry) : sizeof(out));
            return;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out {};
            out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
            out.st.files = out.st.ffree = 1 << 16;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_WRITE: {
            fuse_write_in write {};
            std::memcpy(&write, argument, sizeof(write));
            Node *found = node(in.nodeid);
            if (!found) {
                reply(in.unique, ENOENT);
                return;
            }
            const qsizetype end = qsizetype(write.offset + write.size);
            if (found->contents.size() < end)
                found->contents.append(QByteArray(end - found->contents.size(), '\0'));
            std::memcpy(found->contents.data() + write.offset, argument + sizeof(write), write.size);
            fuse_write_out out {};
            out.size = write.size;
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_SETATTR: {
            fuse_setattr_in set {};
            std::memcpy(&set, argument, sizeof(set));
            if (Node *found = node(in.nodeid)) {
                if (set.valid & FATTR_SIZE) {
                    const qsizetype size = qsizetype(set.size);
                    if (found->contents.size() < size)
                        found->contents.append(QByteArray(size - found->contents.size(), '\0'));
                    found->contents.truncate(size);
                }
                if (set.valid & FATTR_MTIME)
                    found->modified = {time_t(set.mtime), long(set.mtimensec)};
                if (set.valid & FATTR_MODE)
                    found->mode = (found->mode & S_IFMT) | (set.mode & 07777);
                if (set.valid & FATTR_UID)
                    found->uid = set.uid;
            }
            fuse_attr_out out {};
            out.attr = attributes(in.nodeid);
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_RENAME2:
            if (m_renameTakesNoFlags) {
                reply(in.unique, ENOSYS); // the kernel then refuses every rename with flags itself
                return;
            }
            [[fallthrough]];
        case FUSE_RENAME: {
            constexpr quint32 kNoReplace = 1; // RENAME_NOREPLACE
            quint64 folder = 0;
            quint32 flags = 0;
            const char *names = argument;
            if (in.opcode == FUSE_RENAME) {
                fuse_rename_in rename {};
                std::memcpy(&rename, argument, sizeof(rename));
                folder = rename.newdir;
                names += sizeof(rename);
            } else {
                fuse_rename2_in rename {};
                std::memcpy(&rename, argument, sizeof(rename));
                folder = rename.newdir;
                flags = rename.flags;
                names += sizeof(rename);
            }
            const QByteArray from(names);
            const QByteArray to(names + from.size() + 1);
            if (indexOf(in.nodeid, from) < 0 || (flags & ~kNoReplace)) {
                reply(in.unique, indexOf(in.nodeid, from) < 0 ? ENOENT : EINVAL);
                return;
            }
            if (const qsizetype replaced = indexOf(folder, to); replaced >= 0 && replaced != indexOf(in.nodeid, from)) {
                const quint64 id = m_nodes.at(replaced).id;
                const bool holds = std::any_of(m_nodes.cbegin(), m_nodes.cend(),
                                               [id](const Node &child) { return child.parent == id; });
                if ((flags & kNoReplace) || holds) {
                    reply(in.unique, (flags & kNoReplace) ? EEXIST : ENOTEMPTY);
                    return;
                }
                m_nodes.removeAt(replaced);
            }
            Node &renamed = m_nodes[indexOf(in.nodeid, from)];
            renamed.parent = folder;
            renamed.name = to;
            reply(in.unique, 0);
            return;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
            reply(in.unique, 0);
            return;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer is awaited
        default:
            reply(in.unique, ENOSYS);
            return;
        }
    }

    QList<Node> m_nodes; // under m_mutex once it serves
    QByteArray m_replaceName; // under m_mutex
    QByteArray m_replaceWith; // under m_mutex
    bool m_replaced = false;  // under m_mutex
    quint64 m_nextId = 2;
    int m_fd = -1;
    QByteArray m_at;
    std::thread m_server;
    std::atomic<bool> m_silent {false};
    bool m_renameTakesNoFlags = false;
    mutable std::mutex m_mutex;
    // Under m_mutex:
    bool m_ended = false;
    bool m_silenceStarted = false;
    std::chrono::steady_clock::time_point m_silentSince;
    QHash<quint32, int> m_heard;  // under m_mutex
};

} // namespace tw::test
