/*
 * Watches a folder tree through one inotify instance and reports changes in batches. start()
 * watches the top folder and those below it, and a socket notifier then calls readEvents() when
 * events wait. readEvents() drains the queue, adds watches for new folders and lets noteChange()
 * start the timer whose timeout runs the block. m_watches maps each descriptor to its folder, so
 * that an event's bare name can be turned into a full path.
 */
#include "LoginHelper/OPXDirectoryWatcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSocketNotifier>

#include <spdlog/spdlog.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse files and symbolic links, so a folder
// swapped for a link in the meantime gets no watch.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
}

std::unique_ptr<OPXDirectoryWatcher> OPXDirectoryWatcher::create(const QString &path, Block block,
                                                                 int latencyMilliseconds)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink()) {
        spdlog::error("'{}' is not a directory.", path.toStdString());
        return nullptr;
    }
    return std::unique_ptr<OPXDirectoryWatcher>(new OPXDirectoryWatcher(path, std::move(block), latencyMilliseconds));
}

OPXDirectoryWatcher::OPXDirectoryWatcher(const QString &path, Block block, int latencyMilliseconds)
    : m_path(path), m_block(std::move(block))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(latencyMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_started && m_block)
            m_block();
    });
}

OPXDirectoryWatcher::~OPXDirectoryWatcher()
{
    stop();
}

bool OPXDirectoryWatcher::start()
{
    if (m_started)
        return true;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        spdlog::error("Cannot watch '{}': {}", m_path.toStdString(), std::strerror(errno));
        return false;
    }
    // The top folder comes first: a folder made in it during the walk below then leaves an event
    // in the queue, which is read once the notifier exists.
    addWatch(m_path);
    if (m_watches.isEmpty()) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    addWatchesBelow(m_path);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OPXDirectoryWatcher::readEvents);
    m_started = true;
    return true;
}

bool OPXDirectoryWatcher::stop()
{
    m_timer.stop();
    if (m_notifier) {
        // The notifier goes before the descriptor is closed, as it must not poll a closed or
        // reused number.
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_watches.clear();
    m_started = false;
    return true;
}

void OPXDirectoryWatcher::addWatch(const QString &folder)
{
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kWatchMask);
    if (wd >= 0) {
        // The kernel gives a folder already watched its old descriptor, so adding it twice is
        // harmless, and after a rename within the tree the new path replaces the old.
        m_watches.insert(wd, folder);
        return;
    }
    if (errno == ENOSPC && !m_loggedLimit) {
        m_loggedLimit = true;
        spdlog::warn("The system's limit of folder watches is reached; changes below '{}' may go unseen.",
                     folder.toStdString());
    }
}

void OPXDirectoryWatcher::addWatchesBelow(const QString &folder)
{
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        addWatch(it.next());
}

void OPXDirectoryWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (char *p = buffer; p < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            p += sizeof(inotify_event) + event->len;
            changed = true;
            if (event->mask & IN_Q_OVERFLOW)
                continue;
            if (event->mask & IN_IGNORED) {
                m_watches.remove(event->wd);
                continue;
            }
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                const QString folder = m_watches.value(event->wd);
                if (!folder.isEmpty()) {
                    const QString child = folder + QLatin1Char('/') + QFile::decodeName(event->name);
                    addWatch(child);
                    // For mkdir -p a/b only a may be reported, because b can exist before a has
                    // its watch; the walk picks b up.
                    addWatchesBelow(child);
                }
            }
        }
    }
    if (changed)
        noteChange();
}

void OPXDirectoryWatcher::noteChange()
{
    // A running timer is not restarted, so steady changes cannot put the block off: with 3000 ms,
    // events at 0, 1000 and 2900 give one run at 3000.
    if (!m_timer.isActive())
        m_timer.start();
}

QString OPXDirectoryWatcher::description() const
{
    return QStringLiteral("<OPXDirectoryWatcher: 0x%1; path = %2; isStarted = %3>")
        .arg(quintptr(this), 0, 16)
        .arg(m_path, m_started ? QStringLiteral("YES") : QStringLiteral("NO"));
}
