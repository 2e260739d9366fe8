/*
 * Turns the direct entries of the given folders into items, with the slow sizing spread over
 * several threads. run() lists the entries, sets the progress total and passes them to p_list(),
 * which starts the helpers and takes the results back in entry order. Filtering, reporting and
 * progress stay on the scan thread; the helpers only size, sharing a queue position and a result
 * table under one mutex.
 */
#include "OPXQuickCleanupListOperation.h"

#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Sizes and lists entries on a few threads, one entry per task, and hands
// them back in entry order. The thread that asks for an entry helps with the
// work while the one it wants is not ready.
class ConcurrentSizes {
public:
    using Sized = std::optional<LUNListedSize>;

    ConcurrentSizes(const QList<QUrl> &entries, std::function<Sized(const QUrl &)> size)
        : m_entries(entries), m_size(std::move(size)), m_sizes(std::size_t(entries.size())),
          m_ready(std::size_t(entries.size()), false)
    {
        // Counts the processors this thread may run on, which can be fewer than the machine has.
        // If the call fails, 1 is assumed and no helpers start.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        // One is taken off because the calling thread works too. 4 cores and 10 entries give
        // min(3, 9) = 3 helpers, 16 cores and 3 entries give min(7, 2) = 2, and one core gives 0,
        // so takeAt() does all the sizing.
        const int helpers = int(std::min<qsizetype>(std::clamp(cores, 1, 8) - 1, entries.size() - 1));
        for (int i = 0; i < helpers; ++i)
            m_helpers.emplace_back([this] {
                while (sizeNext()) {
                }
            });
    }
    // Entries already being sized are finished, the rest are skipped. The joins must come before
    // the members go, as the helpers use them to the end.
    ~ConcurrentSizes()
    {
        {
            std::lock_guard lock(m_mutex);
            m_next = m_entries.size(); // no new task starts
        }
        for (std::thread &helper : m_helpers)
            helper.join();
    }
    ConcurrentSizes(const ConcurrentSizes &) = delete;
    ConcurrentSizes &operator=(const ConcurrentSizes &) = delete;

    // Taken once: the entry's result moves out.
    Sized takeAt(qsizetype index)
    {
        std::unique_lock lock(m_mutex);
        // The entry sized here need not be the wanted one. If a helper holds entry 0 and m_next is
        // 3, the caller sizes entry 3 and then looks at entry 0 again.
        while (!m_ready[std::size_t(index)]) {
            if (m_next < m_entries.size()) {
                lock.unlock();
                sizeNext();
                lock.lock();
            } else {
                // Reached only when every entry is taken, so the wanted one is in a helper's hands
                // and its notify_all() ends the wait.
                m_done.wait(lock);
            }
        }
        return std::move(m_sizes[std::size_t(index)]);
    }

private:
    // Sizes the next entry nobody has taken; false when none is left.
    bool sizeNext()
    {
        qsizetype index;
        {
            std::lock_guard lock(m_mutex);
            if (m_next >= m_entries.size())
                return false;
            // Claiming the index under the lock gives each entry to one thread; the sizing itself
            // runs unlocked so that walks can overlap.
            index = m_next++;
        }
        Sized sized = m_size(m_entries.at(index));
        {
            std::lock_guard lock(m_mutex);
            m_sizes[std::size_t(index)] = std::move(sized);
            m_ready[std::size_t(index)] = true;
        }
        m_done.notify_all();
        return true;
    }

    // A reference, so the list must outlive this object and stay unchanged while helpers run.
    const QList<QUrl> &m_entries;
    // Called from several threads at once, so it must not change shared state without its own
    // locking.
    const std::function<Sized(const QUrl &)> m_size;
    std::mutex m_mutex;
    std::condition_variable m_done;
    qsizetype m_next = 0;
    std::vector<Sized> m_sizes;
    // vector<bool> packs its flags into shared words, so even writes to different indexes need the
    // mutex.
    std::vector<bool> m_ready;
    std::vector<std::thread> m_helpers;
};

} // namespace

OPXQuickCleanupListOperation::OPXQuickCleanupListOperation() : OPXQuickCleanupListOperation(QList<QUrl>{}) {}

OPXQuickCleanupListOperation::OPXQuickCleanupListOperation(const QList<QUrl> &urls) : m_urls(urls) {}

OPXQuickCleanupListOperation::~OPXQuickCleanupListOperation() = default;

QList<QUrl> OPXQuickCleanupListOperation::URLs() const
{
    return m_urls;
}

qint64 OPXQuickCleanupListOperation::checkState(const QUrl &) const
{
    return OPXQuickCleanupItem::Checked;
}

void OPXQuickCleanupListOperation::run()
{
    if (isCancelled())
        return;
    // May sleep, hence the cancellation test on both sides.
    freeze();
    if (isCancelled())
        return;
    const QList<QUrl> entries = p_contents();
    if (LUNProgress::Ptr counter = progress())
        counter->setTotalUnitCount(entries.size());
    p_list(entries);
}

QList<QUrl> OPXQuickCleanupListOperation::p_contents() const
{
    QList<QUrl> entries;
    for (const QUrl &folder : m_urls) {
        // Drops what was gathered so far, so a cancelled scan gets a total of 0 and p_list() has
        // nothing to do.
        if (isCancelled())
            return {};
        const QDir dir(folder.toLocalFile());
        // System also brings in sockets, FIFOs and broken links, which AllEntries alone would
        // leave out.
        const QStringList names = dir.entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            entries.append(QUrl::fromLocalFile(dir.filePath(name)));
    }
    return entries;
}

void OPXQuickCleanupListOperation::p_list(const QList<QUrl> &entries)
{
    if (entries.isEmpty())
        return;
    // Local to this method, so that each early return joins the helpers while `entries` and the
    // operation still exist.
    ConcurrentSizes sizes(entries, [this](const QUrl &entry) { return p_listedSizeAtURL(entry); });
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QUrl &entry = entries.at(i);
        if (isCancelled())
            return;
        const ConcurrentSizes::Sized sized = sizes.takeAt(i);
        // Tested again because a cancellation during the walk yields no size, which would
        // otherwise be reported as an item of 0 bytes.
        if (isCancelled())
            return;
        if (checkState(entry) == OPXQuickCleanupItem::Checked) {
            // An entry that could not be sized is still offered, with size 0 and no listing;
            // didFindItem() then records its entry if the item has none.
            const OPXQuickCleanupItem::Ptr item = p_itemWithURL(entry, sized ? sized->size : 0);
            // What the sizing walk saw is what the removal may take.
            if (sized)
                item->setListedEntry(sized->listed);
            didFindItem(item);
            advanceProgress();
        }
    }
}

std::optional<LUNListedSize> OPXQuickCleanupListOperation::p_listedSizeAtURL(const QUrl &entry) const
{
    if (entry.isEmpty())
        return std::nullopt;
    return lun_listedSize(entry.toLocalFile(), scanStarted(), [this] { return isCancelled(); });
}

quint64 OPXQuickCleanupListOperation::p_itemSizeAtURL(const QUrl &entry) const
{
    const std::optional<LUNListedSize> sized = p_listedSizeAtURL(entry);
    return sized ? sized->size : 0;
}

OPXQuickCleanupItem::Ptr OPXQuickCleanupListOperation::p_itemWithURL(const QUrl &entry, quint64 size) const
{
    return OPXQuickCleanupItem::itemWithURL(entry, QFileInfo(entry.toLocalFile()).fileName(), size);
}
