#pragma once
// A FUSE file system of a test's own that serves a few read-only files it
// was given (each with the owner and mode it says), on a thread of its own,
// until told to fall silent: from then on it reads the kernel's requests and
// answers none, so whatever asks it waits, as on a user's mount that stopped
// answering. Told to take writes (serveWrites), it keeps a small tree in
// memory that may be listed, written, renamed and removed, as a user's FUSE
// file system does, but for a rename with flags (neither RENAME_NOREPLACE
// nor RENAME_EXCHANGE), which it does not offer, as many do not. Mount it
// inside runInOwnMountNamespace (MountNamespace.h), as root. Header-only,
// with the INIT answer any FUSE mount of a test gives.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <ctime>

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
    // mode 0755) holding `contents`, reported as owned by `uid`.
    void addFile(const QByteArray &path, const QByteArray &contents, uid_t uid, mode_t mode)
    {
        quint64 parent = FUSE_ROOT_ID;
        const QList<QByteArray> names = path.split('/');
        for (qsizetype i = 0; i < names.size(); ++i) {
            const bool last = i == names.size() - 1;
            quint64 found = 0;
            for (const Node &node : m_nodes) {
                if (node.parent == parent && node.name == names[i])
                    found = node.id;
            }
            if (!found)
                found = make(parent, names[i], last ? (S_IFREG | mode) : (S_IFDIR | 0755), last ? uid : 0,
                             last ? contents : QByteArray());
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

    // Call before mount(): from then on entries may be made, written,
    // renamed (without flags) and removed, and folders listed.
    void serveWrites() { m_writable = true; }

    // From now on nothing is answered.
    void fallSilent() { m_silent = true; }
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
        gid_t gid = 0;
        QByteArray contents;
        timespec modified {};
        timespec changed {};
        bool removed = false;
    };

    static timespec now()
    {
        timespec time {};
        ::clock_gettime(CLOCK_REALTIME, &time);
        return time;
    }

    quint64 make(quint64 parent, const QByteArray &name, mode_t mode, uid_t uid, const QByteArray &contents)
    {
        Node node;
        node.id = quint64(m_nodes.size()) + 2;
        node.parent = parent;
        node.name = name;
        node.mode = mode;
        node.uid = uid;
        node.contents = contents;
        node.modified = node.changed = now();
        m_nodes.append(node);
        return node.id;
    }

    Node *node(quint64 id)
    {
        for (Node &candidate : m_nodes) {
            if (candidate.id == id && !candidate.removed)
                return &candidate;
        }
        return nullptr;
    }
    const Node *node(quint64 id) const { return const_cast<ServingFuseMount *>(this)->node(id); }

    Node *child(quint64 parent, const QByteArray &name)
    {
        for (Node &candidate : m_nodes) {
            if (candidate.parent == parent && candidate.name == name && !candidate.removed)
                return &candidate;
        }
        return nullptr;
    }

    bool hasChildren(quint64 id) const
    {
        return std::any_of(m_nodes.cbegin(), m_nodes.cend(),
                           [id](const Node &candidate) { return candidate.parent == id && !candidate.removed; });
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
            attr.gid = found->gid;
            attr.size = quint64(found->contents.size());
            attr.blocks = (attr.size + 511) / 512;
            attr.mtime = quint64(found->modified.tv_sec);
            attr.mtimensec = quint32(found->modified.tv_nsec);
            attr.ctime = quint64(found->changed.tv_sec);
            attr.ctimensec = quint32(found->changed.tv_nsec);
            if (S_ISDIR(found->mode))
                attr.nlink = 2;
        } else {
            attr.mode = S_IFDIR | 0755; // the root
            attr.nlink = 2;
        }
        return attr;
    }

    void replyEntry(quint64 unique, quint64 id)
    {
        fuse_entry_out out {}; // nothing cached: every look asks again
        out.nodeid = id;
        out.generation = 1;
        out.attr = attributes(id);
        reply(unique, 0, &out, sizeof(out));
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
            answer(in, argument);
        }
        ::close(m_fd);
        m_fd = -1;
    }

    void answer(const fuse_in_header &in, const char *argument)
    {
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init {};
            std::memcpy(&init, argument, sizeof(init));
            const fuse_init_out out = fuseInitReply(init);
            reply(in.unique, 0, &out, sizeof(out));
            return;
        }
        case FUSE_LOOKUP: {
            if (const Node *found = child(in.nodeid, QByteArray(argument)))
                replyEntry(in.unique, found->id);
            else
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
        case FUSE_RELEASE:
        case FUSE_FLUSH:
            reply(in.unique, 0);
            return;
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer is awaited
        default:
            if (!m_writable || !answerWrite(in, argument))
                reply(in.unique, ENOSYS);
            return;
        }
    }

    // The requests served once writes are: false for any other.
    bool answerWrite(const fuse_in_header &in, const char *argument)
    {
        switch (in.opcode) {
        case FUSE_OPENDIR: {
            fuse_open_out out {};
            reply(in.unique, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_RELEASEDIR:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_ACCESS:
            reply(in.unique, 0);
            return true;
        case FUSE_READDIR: {
            fuse_read_in read {};
            std::memcpy(&read, argument, sizeof(read));
            QList<std::pair<quint64, QByteArray>> entries{{in.nodeid, "."}, {in.nodeid, ".."}};
            for (const Node &candidate : m_nodes) {
                if (candidate.parent == in.nodeid && !candidate.removed)
                    entries.append({candidate.id, candidate.name});
            }
            QByteArray out;
            for (qsizetype i = qsizetype(read.offset); i < entries.size(); ++i) {
                const QByteArray &name = entries[i].second;
                const Node *found = node(entries[i].first);
                fuse_dirent entry {};
                entry.ino = entries[i].first;
                entry.off = quint64(i + 1);
                entry.namelen = quint32(name.size());
                entry.type = (found ? found->mode : S_IFDIR) >> 12;
                QByteArray record(reinterpret_cast<const char *>(&entry), sizeof(entry));
                record += name;
                record.append(qsizetype(FUSE_DIRENT_ALIGN(record.size()) - record.size()), '\0');
                if (out.size() + record.size() > qsizetype(read.size))
                    break;
                out += record;
            }
            reply(in.unique, 0, out.constData(), size_t(out.size()));
            return true;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out {};
            out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
            out.st.files = out.st.ffree = 1 << 16;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof(out));
            return true;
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
            if (!node(in.nodeid) && in.nodeid != FUSE_ROOT_ID) {
                reply(in.unique, ENOENT);
                return true;
            }
            if (child(in.nodeid, name)) {
                reply(in.unique, EEXIST);
                return true;
            }
            const mode_t mode = (folder ? mkdir.mode & ~mkdir.umask : create.mode & ~create.umask) & 07777;
            const quint64 id = make(in.nodeid, name, (folder ? S_IFDIR : S_IFREG) | mode, in.uid, {});
            node(id)->gid = in.gid;
            if (folder) {
                replyEntry(in.unique, id);
                return true;
            }
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out {};
            out.entry.nodeid = id;
            out.entry.generation = 1;
            out.entry.attr = attributes(id);
            reply(in.unique, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_WRITE: {
            fuse_write_in write {};
            std::memcpy(&write, argument, sizeof(write));
            Node *found = node(in.nodeid);
            if (!found) {
                reply(in.unique, ENOENT);
                return true;
            }
            const qsizetype end = qsizetype(write.offset + write.size);
            if (found->contents.size() < end)
                found->contents.append(end - found->contents.size(), '\0');
            std::memcpy(found->contents.data() + write.offset, argument + sizeof(write), write.size);
            found->modified = found->changed = now();
            fuse_write_out out {};
            out.size = write.size;
            reply(in.unique, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_SETATTR: {
            fuse_setattr_in set {};
            std::memcpy(&set, argument, sizeof(set));
            Node *found = node(in.nodeid);
            if (!found) {
                reply(in.unique, in.nodeid == FUSE_ROOT_ID ? EPERM : ENOENT);
                return true;
            }
            if (set.valid & FATTR_MODE)
                found->mode = (found->mode & S_IFMT) | (set.mode & 07777);
            if (set.valid & FATTR_UID)
                found->uid = set.uid;
            if (set.valid & FATTR_GID)
                found->gid = set.gid;
            if (set.valid & FATTR_SIZE)
                found->contents.resize(qsizetype(set.size), '\0');
            if (set.valid & FATTR_MTIME)
                found->modified = {time_t(set.mtime), long(set.mtimensec)};
            if (set.valid & FATTR_MTIME_NOW)
                found->modified = now();
            found->changed = now();
            fuse_attr_out out {};
            out.attr = attributes(found->id);
            reply(in.unique, 0, &out, sizeof(out));
            return true;
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR: {
            Node *found = child(in.nodeid, QByteArray(argument));
            const bool folder = in.opcode == FUSE_RMDIR;
            if (!found)
                reply(in.unique, ENOENT);
            else if (S_ISDIR(found->mode) != folder)
                reply(in.unique, folder ? ENOTDIR : EISDIR);
            else if (folder && hasChildren(found->id))
                reply(in.unique, ENOTEMPTY);
            else {
                found->removed = true;
                reply(in.unique, 0);
            }
            return true;
        }
        case FUSE_RENAME: {
            fuse_rename_in rename {};
            std::memcpy(&rename, argument, sizeof(rename));
            const QByteArray from(argument + sizeof(rename));
            const QByteArray to(argument + sizeof(rename) + from.size() + 1);
            Node *moving = child(in.nodeid, from);
            Node *replaced = child(rename.newdir, to);
            if (!moving) {
                reply(in.unique, ENOENT);
                return true;
            }
            if (replaced && replaced != moving) {
                if (S_ISDIR(replaced->mode) != S_ISDIR(moving->mode)) {
                    reply(in.unique, S_ISDIR(replaced->mode) ? EISDIR : ENOTDIR);
                    return true;
                }
                if (S_ISDIR(replaced->mode) && hasChildren(replaced->id)) {
                    reply(in.unique, ENOTEMPTY);
                    return true;
                }
                replaced->removed = true;
            }
            moving->parent = rename.newdir;
            moving->name = to;
            moving->changed = now();
            reply(in.unique, 0);
            return true;
        }
        default:
            return false; // a rename with flags (FUSE_RENAME2) among them
        }
    }

    QList<Node> m_nodes;
    int m_fd = -1;
    QByteArray m_at;
    std::thread m_server;
    std::atomic<bool> m_silent {false};
    bool m_writable = false;
    mutable std::mutex m_mutex;
    // Under m_mutex:
    bool m_ended = false;
    bool m_silenceStarted = false;
    std::chrono::steady_clock::time_point m_silentSince;
    QHash<quint32, int> m_heard;  // under m_mutex
};

} // namespace tw::test
