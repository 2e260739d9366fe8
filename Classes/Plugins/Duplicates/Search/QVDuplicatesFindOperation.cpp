/*
 * Runs one search from start to end: main announces it, walks the folder, hands the size groups to
 * helper threads and turns their answers into items on its own thread, in ascending size whatever
 * order the helpers finish in. Helpers and operation thread meet in a vector with one slot per
 * size, guarded by a mutex local to main, while m_mutex guards what the accessors share with other
 * threads. The walk must end before a helper starts, since comparing uses the names and folder
 * descriptor it leaves behind.
 */
#include "QVDuplicatesFindOperation.h"

#include "Platform/Foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

QVDuplicatesFindOperation::QVDuplicatesFindOperation(QVDuplicatesPreferencesData::Ptr settings, QString supportFolder)
    : OPXDuplicatesFinderBaseOperation(std::move(settings), std::move(supportFolder))
    , m_progress(LUNProgress::progress())
{
}

// Waits while deliver holds m_mutex, so once this returns no batch is still on its way to the
// previous delegate.
void QVDuplicatesFindOperation::setDelegate(DuplicatesFinderProtocol *delegate)
{
    QMutexLocker lock(&m_mutex);
    m_delegate = delegate;
}

QVDuplicateItem::List QVDuplicatesFindOperation::foundedDuplicates() const
{
    QMutexLocker lock(&m_mutex);
    return m_foundedDuplicates;
}

qint64 QVDuplicatesFindOperation::numberOfSizeGroups() const
{
    QMutexLocker lock(&m_mutex);
    return m_numberOfSizeGroups;
}

LUNProgress::Ptr QVDuplicatesFindOperation::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

// `file` must come from the last walk, because its key is a position in that walk's names and
// means nothing in another tree. Size and identity are the walk's readings, not fresh ones.
QVDuplicateItem::Ptr QVDuplicatesFindOperation::determineFileAndItParametersInThePath(const FileRef &file) const
{
    auto member = std::make_shared<QVDuplicateItem>();
    member->setFile(sharedNames(), file.key());
    member->setSize(quint64(file.size));
    member->setIdentity(file.identity());
    return member;
}

QVDuplicateItem::List QVDuplicatesFindOperation::findDuplicatesInArrayWithPathes(const SizeGroup &files) const
{
    if (files.size() < 2)
        return {};
    return groupsOfSets(files, duplicateSetsInSizeGroup(files));
}

// Each set needs at least one index, as the head takes its file from the first member;
// duplicateSetsInSizeGroup gives two or more. Three equal files of 4,096 bytes make a mixed head
// of 12,288 bytes over members unchecked, checked, checked, so one copy stays unselected.
QVDuplicateItem::List QVDuplicatesFindOperation::groupsOfSets(const SizeGroup &files,
                                                              const std::vector<std::vector<int>> &sets) const
{
    QVDuplicateItem::List groups;
    for (const std::vector<int> &set : sets) {
        const QVDuplicateItem::Ptr head = QVDuplicateItem::head();
        quint64 total = 0;
        QVDuplicateItem::List members;
        members.reserve(qsizetype(set.size()));
        for (int index : set) {
            const QVDuplicateItem::Ptr member = determineFileAndItParametersInThePath(files[size_t(index)]);
            total += member->size();
            members.append(member);
        }
        head->setChildObjects(members);
        head->setFileOf(*members.constFirst());
        head->setSize(total);
        head->setCheckStateDirectly(QVDuplicateItem::Mixed);
        for (qsizetype i = 0; i < members.size(); ++i)
            members.at(i)->setCheckStateDirectly(i == 0 ? QVDuplicateItem::Unchecked : QVDuplicateItem::Checked);
        groups.append(head);
    }
    return groups;
}

// The delegate is called with m_mutex held, so from inside the call it must not use setDelegate,
// foundedDuplicates or the other accessors that lock it: the thread would block on itself.
void QVDuplicatesFindOperation::deliver(const QVDuplicateItem::List &batch)
{
    QMutexLocker lock(&m_mutex);
    if (m_delegate)
        m_delegate->updateDuplicatesInfo(batch);
}

void QVDuplicatesFindOperation::main()
{
    tw::dispatch::mainSync([this] {
        DuplicatesFinderProtocol *delegate = nullptr;
        {
            // Copied under the lock but called without it, so the delegate may use the accessors
            // while it answers.
            QMutexLocker lock(&m_mutex);
            delegate = m_delegate;
        }
        if (delegate)
            delegate->duplicatesWillBeginSearching();
    });

    const LUNProgress::Ptr progress = this->progress();
    progress->setCancellable(false);
    progress->becomeCurrent();

    SizeGroups groups = determineGroupsOfFileSizesInDirectoryWithURL(searchURL().toLocalFile());
    {
        QMutexLocker lock(&m_mutex);
        m_numberOfSizeGroups = qint64(groups.size());
    }
    progress->setTotalUnitCount(qint64(groups.size()));
    progress->setCompletedUnitCount(0);

    // Size groups are compared by a few helper threads, each taking the next
    // size not yet taken; their groups are delivered here in ascending size.
    // Each size's files, then its sets once compared: one slot per size, in
    // ascending size, the map's nodes given back before any item is made.
    struct SizeToCompare {
        SizeGroup files;
        // Null means not compared yet, an empty vector means compared with nothing equal found;
        // the waiting loop below relies on the difference.
        std::unique_ptr<std::vector<std::vector<int>>> sets; // once compared
    };
    std::vector<SizeToCompare> sizes;
    sizes.reserve(groups.size());
    for (auto &entry : groups)
        sizes.push_back({std::move(entry.second), nullptr});
    SizeGroups().swap(groups);
    // The helpers compare; the items are made here, on the operation's
    // thread, so that what the search keeps is allocated in one place.
    std::mutex resultsMutex;
    std::condition_variable resultReady;
    std::atomic<size_t> nextSize{0};
    const int ownNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    const auto compare = [&] {
        double appliedPriority = -1;
        const int thread = int(::gettid());
        for (;;) {
            // Read again before each size, so a changed thread priority takes effect from the next
            // size on. On Linux, setpriority with a thread id moves that thread alone.
            const double priority = threadPriority();
            if (priority != appliedPriority) {
                appliedPriority = priority;
                (void)::setpriority(PRIO_PROCESS, id_t(thread),
                                    std::clamp(ownNice + niceIncrementForPriority(priority), -20, 19));
            }
            // The atomic counter gives each index to one helper. The files of that slot need no
            // lock, as the operation's thread leaves them alone until the sets are posted.
            const size_t index = nextSize.fetch_add(1);
            if (index >= sizes.size() || isCancelled())
                break;
            auto found =
                std::make_unique<std::vector<std::vector<int>>>(duplicateSetsInSizeGroup(sizes[index].files));
            {
                std::lock_guard lock(resultsMutex);
                sizes[index].sets = std::move(found);
            }
            resultReady.notify_all();
        }
        resultReady.notify_all();
    };
    const size_t helperCount = std::min<size_t>(sizes.size(), kComparisonThreads);
    std::vector<std::thread> helpers;
    for (size_t i = 0; i < helperCount; ++i)
        helpers.emplace_back(compare);

    QVDuplicateItem::List batch;
    qint64 found = 0;
    const auto stepsToCount = std::make_shared<std::atomic<qint64>>(0);
    for (size_t index = 0; index < sizes.size(); ++index) {
        std::vector<std::vector<int>> setsOfSize;
        {
            std::unique_lock lock(resultsMutex);
            // A cancellation need not signal resultReady, so the wait gives up after 50 ms and the
            // loop looks at isCancelled again. The predicate catches a result posted before the
            // wait began.
            while (!sizes[index].sets && !isCancelled())
                resultReady.wait_for(lock, std::chrono::milliseconds(50), [&] { return bool(sizes[index].sets); });
            if (!sizes[index].sets)
                break; // cancelled before this size was compared
            setsOfSize = std::move(*sizes[index].sets);
            sizes[index].sets.reset();
        }
        if (isCancelled())
            break;
        const QVDuplicateItem::List groupsOfSize = groupsOfSets(sizes[index].files, setsOfSize);
        // Its helper is done with it, and the items carry what they need.
        SizeGroup().swap(sizes[index].files);
        // One step per size group; steps taken while the main thread has not
        // yet counted the last ones join them (no queue of events grows).
        if (stepsToCount->fetch_add(1) == 0) {
            // Say three steps are taken before this block runs: the first finds 0 and queues it,
            // the next two find 1 and 2 and queue nothing, and the block adds 3. The counter is
            // shared because the block may run after main has returned.
            tw::dispatch::mainAsync([progress, stepsToCount] {
                std::lock_guard<LUNProgress> lock(*progress);
                progress->setCompletedUnitCount(progress->completedUnitCount() + stepsToCount->exchange(0));
            });
        }
        for (const QVDuplicateItem::Ptr &group : groupsOfSize) {
            const QVDuplicateItem::Ptr head = QVDuplicateItem::head();
            head->setFileOf(*group);
            head->setSize(group->size());
            head->setCheckStateDirectly(QVDuplicateItem::Mixed);
            {
                // Kept before its head is delivered, so the complete group can be found by the
                // time the head arrives.
                QMutexLocker lock(&m_mutex);
                m_foundedDuplicates.append(group);
            }
            batch.append(head);
            // `found` counts the groups before this one: with 1,200 groups, batches leave at 0,
            // 500 and 1,000 with 1, 500 and 500 heads, and the last 199 follow after the loop.
            if (found % kBatchSize == 0) {
                deliver(batch);
                batch.clear();
            }
            ++found;
        }
    }
    if (!helpers.empty()) {
        // Helpers stop at the next size once the search is cancelled or done.
        nextSize.store(sizes.size());
        // The helpers use main's locals by reference, so they must have ended before it returns.
        for (std::thread &helper : helpers)
            helper.join();
    }
    deliver(batch);
    progress->resignCurrent();
}
