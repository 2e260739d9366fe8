#pragma once
// Runs the calling thread as another user while the object lives, so that a
// test run as root can also act as a user who is not root, in its own
// process and event loop. Linux keeps credentials per thread; the raw system
// calls used here change the calling thread's alone (glibc's wrappers would
// change every thread), with root kept as the saved user so that the thread
// becomes root again when the object goes. The thread's supplementary groups
// are dropped meanwhile. Root only: made() is false for anyone else.
//
// giveTree() hands a folder and everything below it (links not followed) to
// a user, as a home of that user would be.

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <vector>

#include <grp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw::test {

class ThreadUser {
public:
    ThreadUser(uid_t uid, gid_t gid)
    {
        if (::geteuid() != 0)
            return;
        const int count = ::getgroups(0, nullptr);
        m_groups.resize(size_t(count > 0 ? count : 0));
        if (count > 0 && ::getgroups(count, m_groups.data()) != count)
            return;
        if (::syscall(SYS_setgroups, 0, nullptr) != 0)
            return;
        if (::syscall(SYS_setresgid, gid, gid, 0) != 0 || ::syscall(SYS_setresuid, uid, uid, 0) != 0) {
            restore();
            return;
        }
        m_made = true;
    }
    ~ThreadUser()
    {
        if (m_made)
            restore();
    }
    ThreadUser(const ThreadUser &) = delete;
    ThreadUser &operator=(const ThreadUser &) = delete;

    bool made() const { return m_made; }

private:
    void restore()
    {
        static_cast<void>(::syscall(SYS_setresuid, 0, 0, 0));
        static_cast<void>(::syscall(SYS_setresgid, 0, 0, 0));
        static_cast<void>(::syscall(SYS_setgroups, m_groups.size(), m_groups.data()));
    }

    std::vector<gid_t> m_groups;
    bool m_made = false;
};

inline void giveTree(const QString &folder, uid_t uid, gid_t gid)
{
    static_cast<void>(::lchown(QFile::encodeName(folder).constData(), uid, gid));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        static_cast<void>(::lchown(QFile::encodeName(it.next()).constData(), uid, gid));
}

} // namespace tw::test
