/*
 * Searches folder trees for entries that match a predicate, using a few worker threads. start()
 * copies the predicate and hook into Shared, queues the scope folders and launches the workers.
 * Each worker loops in run(): it takes a folder, walk() lists it and may queue subfolders for idle
 * workers, and test() adds matches to the results under the mutex. The last worker to leave posts
 * the finish notification, unless the query was stopped. The query and its threads share ownership
 * of Shared, and a query can be started once.
 */
#include "Platform/Metadata/MetadataQuery.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/UniformTypes.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tw {

const QString MetadataQuery::DidStartGatheringNotification = QStringLiteral("NSMetadataQueryDidStartGatheringNotification");
const QString MetadataQuery::GatheringProgressNotification = QStringLiteral("NSMetadataQueryGatheringProgressNotification");
const QString MetadataQuery::DidFinishGatheringNotification = QStringLiteral("NSMetadataQueryDidFinishGatheringNotification");
const QString MetadataQuery::LocalComputerScope = QStringLiteral("NSMetadataQueryLocalComputerScope");

namespace {

const QString kFolderType = QStringLiteral("public.folder");

QDateTime dateOf(const timespec &time)
{
    // Cuts to whole milliseconds: 1 s and 999999999 ns gives 1999.
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}

QVariant birthDate(const QByteArray &nativePath)
{
    struct statx facts {};
    // statx can succeed on a file system that keeps no birth time, so the mask has to be checked
    // too. For a symbolic link the date is that of the link itself.
    if (::statx(AT_FDCWD, nativePath.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &facts) != 0
        || !(facts.stx_mask & STATX_BTIME))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(facts.stx_btime.tv_sec) * 1000 + facts.stx_btime.tv_nsec / 1000000,
                                          Qt::UTC);
}

} // namespace

QStringList MetadataItem::contentTypeTree(const QString &name, bool isFolder, bool isPackage)
{
    // A plain folder's extension means nothing: a folder called "trip.jpg" is still a folder.
    if (isFolder && !isPackage)
        return {kFolderType, QStringLiteral("public.directory"), UniformTypes::kItem};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: ".profile" has none, "a.tar.GZ" has "gz", and "name."
    // ends up with an empty one.
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    if (extension.isEmpty()) {
        if (isPackage)
            return {QStringLiteral("com.apple.package"), kFolderType, QStringLiteral("public.directory"),
                    UniformTypes::kItem};
        return {UniformTypes::kData, UniformTypes::kItem};
    }
    // The table's answers are pure: each worker keeps its own copy.
    thread_local QHash<QString, QStringList> cache;
    const auto found = cache.constFind(extension);
    if (found != cache.constEnd())
        return *found;
    const QStringList tree = UniformTypes::conformanceTree(UniformTypes::preferredIdentifierForExtension(extension));
    // Bounds the memory of a long walk over many odd extensions by starting afresh; the trees are
    // simply computed again.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(extension, tree);
    return tree;
}

const DirectoryEntry &MetadataItem::entry() const
{
    if (m_entry.hasFacts)
        return m_entry;
    // Reads the facts at first need and keeps the outcome, so a failed read is not tried again;
    // callers check hasFacts. This writes m_read from a const method without a lock, so threads
    // must not share an item.
    if (!m_read) {
        m_read = m_entry;
        readEntryFacts(*m_read);
    }
    return *m_read;
}

QVariant MetadataItem::valueForAttribute(const QString &key) const
{
    if (key == QLatin1String("kMDItemFSName") || key == QLatin1String("kMDItemDisplayName"))
        return m_entry.name;
    if (key == QLatin1String("kMDItemPath"))
        return m_entry.path;
    if (key == QLatin1String("kMDItemFSSize")) {
        // The directory test comes first, so a folder is answered without reading its facts.
        if (m_entry.isDirectory() || !entry().hasFacts)
            return {};
        return QVariant::fromValue(qint64(entry().size));
    }
    if (key == QLatin1String("kMDItemContentTypeTree")) {
        if (m_entry.isSymbolicLink()) // a link is no content of its own
            return QStringList{QStringLiteral("public.symlink"), UniformTypes::kItem};
        // Works from the name and the entry's kind alone, so a query by type need not read the
        // file's facts.
        return contentTypeTree(m_entry.name, m_entry.isDirectory(), m_entry.isPackage);
    }
    if (key == QLatin1String("kMDItemContentModificationDate"))
        return entry().hasFacts ? dateOf(entry().modificationTime) : QVariant();
    if (key == QLatin1String("kMDItemLastUsedDate"))
        return entry().hasFacts ? dateOf(entry().accessTime) : QVariant();
    // Not kept in the item: each request makes its own system call.
    if (key == QLatin1String("kMDItemContentCreationDate"))
        return birthDate(m_entry.nativePath);
    return {};
}

// State shared by the query and its workers. predicate, hook and query are written before the
// threads start and only read by them. The mutex guards pending, walkedRoots, busy, exited and
// results; busy counts the workers inside walk(). threads is used by start() and waitForWorkers().
struct MetadataQuery::Shared {
    Predicate predicate;
    ReplacementHook hook;
    MetadataQuery *query = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> pending; // folders not yet walked
    QSet<QPair<quint64, quint64>> walkedRoots;
    int workers = 0;
    int busy = 0;
    int exited = 0;
    QList<Result> results;
    std::vector<std::thread> threads;

    std::atomic<bool> started{false};
    std::atomic<bool> gathering{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> updates{true};

    void run();
    void walk(const QString &folder);
    void test(const DirectoryEntry &entry);
    // An idle worker could take a folder now.
    bool someoneIdle()
    {
        // The answer can be out of date once the lock is released. At worst a folder then waits in
        // the queue until a worker is free.
        std::lock_guard lock(mutex);
        return busy < workers && pending.empty();
    }
};

void MetadataQuery::Shared::run()
{
    for (;;) {
        QString folder;
        {
            std::unique_lock lock(mutex);
            // An empty queue alone is not the end, because a worker still walking may add folders.
            // With the queue empty and busy at 0, no more can come.
            wake.wait(lock, [this] { return stopped.load() || !pending.empty() || busy == 0; });
            if (stopped.load() || pending.empty())
                break; // stopped, or nothing queued and nobody walking: done
            folder = pending.front();
            pending.pop_front();
            // Raised under the same lock as the pop; otherwise another worker could see an empty
            // queue with nobody busy and leave too early.
            ++busy;
        }
        walk(folder);
        {
            std::lock_guard lock(mutex);
            --busy;
        }
        // Wakes every waiting worker, since busy may have reached 0 and they all have to leave
        // then.
        wake.notify_all();
    }
    bool last = false;
    {
        std::lock_guard lock(mutex);
        // Counted under the lock, so exactly one worker finds itself the last.
        last = ++exited == workers;
    }
    wake.notify_all();
    if (!last || stopped.load())
        return;
    gathering.store(false);
    // Posted from the worker thread. The destructor joins the workers, so query still exists at
    // this point.
    NotificationCenter::defaultCenter().postNotification(DidFinishGatheringNotification, query);
}

void MetadataQuery::Shared::walk(const QString &folder)
{
    DirectoryEnumerator enumerator(folder, DirectoryEnumerator::SkipsHiddenFiles |
                                               DirectoryEnumerator::SkipsPackageDescendants |
                                               DirectoryEnumerator::TypesFromListing);
    // The flag carries no other data, so relaxed order is enough; seeing it late costs a few more
    // entries.
    enumerator.setCancellationCheck([this] { return stopped.load(std::memory_order_relaxed); });
    enumerator.walk([this](const DirectoryEntry &entry) {
        // Runs before the folder may be handed over, so the folder itself is tested in this walk.
        test(entry);
        // Near the top of a walk, a folder goes to a worker that has nothing
        // to do; each folder is handed over once (no loops across walks).
        if (entry.depth <= 2 && entry.isDirectory() && !entry.isPackage && !entry.isUnenteredMount
            && someoneIdle()) {
            {
                std::lock_guard lock(mutex);
                const QPair<quint64, quint64> key(entry.device, entry.inode);
                // Device and inode identify a folder whatever its path. One already handed over is
                // skipped here as well and not queued again.
                if (!walkedRoots.contains(key)) {
                    walkedRoots.insert(key);
                    pending.push_back(entry.path);
                }
            }
            wake.notify_one();
            return DirectoryEnumerator::Action::SkipDescendants;
        }
        return DirectoryEnumerator::Action::Continue;
    });
}

void MetadataQuery::Shared::test(const DirectoryEntry &entry)
{
    const MetadataItem item(entry);
    // Attributes are fetched when the predicate asks for them, so an entry rejected by name costs
    // no file access.
    if (!predicate.evaluate([&item](const QString &key) { return item.valueForAttribute(key); }))
        return;
    // The hook may replace the result, or drop the match by returning null. It runs on the workers
    // without the lock, so it must allow several calls at once.
    Result result = hook ? hook(item) : std::make_shared<MetadataResult>(MetadataResult{entry.path, entry.name});
    if (!result)
        return;
    std::lock_guard lock(mutex);
    // stop() sets the flag under this mutex, so the results no longer grow once stop() has
    // returned.
    if (!stopped.load())
        results.append(std::move(result));
}

MetadataQuery::MetadataQuery(QObject *parent)
    : QObject(parent), d(std::make_shared<Shared>())
{
}

MetadataQuery::~MetadataQuery()
{
    // Without this the join would wait for the whole search to finish.
    stop();
    waitForWorkers();
}

void MetadataQuery::waitForWorkers()
{
    for (std::thread &thread : d->threads) {
        // A thread that joins itself gets an exception from the standard library. Detached, it can
        // still finish, because its lambda holds a reference to Shared.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // the last reference went on a worker: it ends by itself
        else if (thread.joinable())
            thread.join();
    }
}

bool MetadataQuery::start()
{
    // started is never reset, so a query that was stopped or has finished cannot be started again.
    if (d->started.load() || !m_predicate.isValid())
        return false;
    d->started.store(true);
    d->gathering.store(true);
    d->predicate = m_predicate;
    d->hook = m_hook;
    d->query = this;

    // Both are posted before any worker exists, so they come before the finish notification.
    NotificationCenter::defaultCenter().postNotification(DidStartGatheringNotification, this);
    NotificationCenter::defaultCenter().postNotification(GatheringProgressNotification, this);

    {
        std::lock_guard lock(d->mutex);
        for (const QString &scope : std::as_const(m_scopes)) {
            const QString folder = scope == LocalComputerScope ? systemRoot() : scope;
            if (!folder.isEmpty())
                d->pending.push_back(folder);
        }
        // The automatic count follows the processor but stays from 1 to 4: 2 cores give 2 workers,
        // 16 give 4. It must be final before the first thread runs, since run() compares exited
        // with it.
        d->workers = m_workerCount > 0 ? m_workerCount : std::clamp(QThread::idealThreadCount(), 1, 4);
    }
    // With no usable scope the workers still start, find nothing to do and post the finish
    // notification.
    for (int i = 0; i < d->workers; ++i)
        d->threads.emplace_back([shared = d] { shared->run(); });
    return true;
}

void MetadataQuery::stop()
{
    {
        // The lock keeps a worker from missing the wake-up between testing its condition and going
        // to sleep. stop() does not wait for the workers to end.
        std::lock_guard lock(d->mutex);
        d->stopped.store(true);
        d->gathering.store(false);
    }
    d->wake.notify_all();
}

bool MetadataQuery::isStarted() const
{
    return d->started.load();
}

bool MetadataQuery::isGathering() const
{
    return d->gathering.load();
}

bool MetadataQuery::isStopped() const
{
    return d->stopped.load();
}

void MetadataQuery::disableUpdates()
{
    d->updates.store(false);
}

void MetadataQuery::enableUpdates()
{
    d->updates.store(true);
}

bool MetadataQuery::updatesEnabled() const
{
    return d->updates.load();
}

int MetadataQuery::resultCount() const
{
    std::lock_guard lock(d->mutex);
    // Results are only ever appended, so an index below a count read earlier stays valid.
    return int(d->results.size());
}

MetadataQuery::Result MetadataQuery::resultAtIndex(int index) const
{
    std::lock_guard lock(d->mutex);
    return index >= 0 && index < d->results.size() ? d->results.at(index) : nullptr;
}

QList<MetadataQuery::Result> MetadataQuery::results() const
{
    std::lock_guard lock(d->mutex);
    // Returns a copy, which the caller can go through while the workers go on adding.
    return d->results;
}

} // namespace tw
