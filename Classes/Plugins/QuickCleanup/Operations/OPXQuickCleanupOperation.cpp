/*
 * Holds what the scans share: the settings behind one mutex, the pacing, and the way a found item
 * reaches the delegate. main() stamps the start time and calls the subclass's run(), which passes
 * each find to didFindItem(). There the product's own files are filtered out, the item's entry is
 * recorded and the delegate call is posted to the main thread.
 */
#include "OPXQuickCleanupOperation.h"

#include "Classes/Plugins/QuickCleanup/OPXLeftoverItem.h"
#include "Classes/Plugins/QuickCleanup/OPXProductFiles.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/Extensions/LUNURLResource.h"

#include <QThread>

namespace {

// One switch for all scans in the process; atomic because scan threads read it while another
// thread may set it.
std::atomic<bool> g_pacing{true};

constexpr int kFreezeMilliseconds = 1000;
constexpr int kItemPauseMilliseconds = 4;

} // namespace

OPXQuickCleanupOperation::OPXQuickCleanupOperation() = default;
OPXQuickCleanupOperation::~OPXQuickCleanupOperation() = default;

QStringList OPXQuickCleanupOperation::ignoreList() const
{
    QMutexLocker lock(&m_mutex);
    return m_ignoreList;
}

void OPXQuickCleanupOperation::setIgnoreList(const QStringList &names)
{
    QMutexLocker lock(&m_mutex);
    m_ignoreList = names;
}

bool OPXQuickCleanupOperation::ignoreListContainsItem(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    return m_ignoreList.contains(name, Qt::CaseSensitive);
}

LUNProgress::Ptr OPXQuickCleanupOperation::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void OPXQuickCleanupOperation::setProgress(const LUNProgress::Ptr &progress)
{
    QMutexLocker lock(&m_mutex);
    m_progress = progress;
}

OPXQuickCleanupOperationDelegate *OPXQuickCleanupOperation::delegate() const
{
    QMutexLocker lock(&m_mutex);
    // A delegate that is a QObject is reported as null once destroyed. One that is not cannot be
    // tracked, so its owner must call setDelegate(nullptr) before it goes away.
    if (m_delegateIsObject && m_delegateObject.isNull())
        return nullptr;
    return m_delegate;
}

void OPXQuickCleanupOperation::setDelegate(OPXQuickCleanupOperationDelegate *delegate)
{
    QMutexLocker lock(&m_mutex);
    m_delegate = delegate;
    QObject *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    // Needed because m_delegateObject is also null for a delegate that is no QObject; without the
    // flag such a delegate would be taken for a destroyed one.
    m_delegateIsObject = object != nullptr;
}

void OPXQuickCleanupOperation::setExecutionObserver(std::function<void()> observer)
{
    QMutexLocker lock(&m_mutex);
    m_executionObserver = std::move(observer);
}

void OPXQuickCleanupOperation::freeze()
{
    if (g_pacing.load())
        QThread::msleep(kFreezeMilliseconds);
}

// The product's own files are never offered, whatever a scan found: a
// leftover loses those of its paths, an item that is one is dropped.
bool OPXQuickCleanupOperation::keepOnlyOthersFiles(const OPXQuickCleanupItem::Ptr &item)
{
    // toLocalFile() is empty for a URL that is not a local file, so the plain path is tested then.
    if (!item || OPXIsProductPath(item->URL().isLocalFile() ? item->URL().toLocalFile() : item->URL().path()))
        return false;
    if (const auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(item)) {
        QSet<QString> paths = leftover->items();
        const qsizetype before = paths.size();
        paths.removeIf([](const QString &path) { return OPXIsProductPath(path); });
        if (paths.isEmpty())
            return false;
        // Walks the folders again only if paths were taken out. Of 3 paths with 1 dropped, the
        // other 2 are summed anew; with none dropped the scan's own size stands.
        if (paths.size() != before) {
            leftover->setItems(paths);
            quint64 size = 0;
            for (const QString &path : std::as_const(paths))
                size += lun_folderSize(path);
            leftover->setSize(size);
        }
    }
    return true;
}

void OPXQuickCleanupOperation::didFindItem(const OPXQuickCleanupItem::Ptr &item)
{
    // A dropped item never reaches the delegate, yet p_list() still advances the progress for it.
    if (!keepOnlyOthersFiles(item))
        return;
    // What the list shows of the item is what its removal may take: its
    // entry as it stands now, unless the scan noted it earlier.
    if (const auto leftover = std::dynamic_pointer_cast<OPXLeftoverItem>(item))
        leftover->recordListedEntries(scanStarted());
    else if (!item->removalEntry())
        item->recordListedEntry(scanStarted());
    if (g_pacing.load())
        QThread::msleep(kItemPauseMilliseconds);
    auto self = std::static_pointer_cast<OPXQuickCleanupOperation>(shared_from_this());
    // The block holds the operation and the item until it runs. The delegate is looked up only
    // then, so clearing it also silences items already queued.
    tw::dispatch::mainAsync([self, item]() {
        if (OPXQuickCleanupOperationDelegate *target = self->delegate())
            target->quickCleanupOperationDidFindItem(self.get(), item);
    });
}

qint64 OPXQuickCleanupOperation::scanStarted() const
{
    return m_scanStarted.load();
}

void OPXQuickCleanupOperation::advanceProgress()
{
    // Reading and writing the count are separate steps, so only one thread of a scan may call
    // this; the list scan does so from p_list(), not from its sizing helpers.
    if (LUNProgress::Ptr counter = progress())
        counter->setCompletedUnitCount(counter->completedUnitCount() + 1);
}

void OPXQuickCleanupOperation::setPacingEnabled(bool enabled)
{
    g_pacing.store(enabled);
}

bool OPXQuickCleanupOperation::isPacingEnabled()
{
    return g_pacing.load();
}

void OPXQuickCleanupOperation::main()
{
    m_executed.store(true);
    std::function<void()> observer;
    {
        QMutexLocker lock(&m_mutex);
        // Copied out so that the observer runs unlocked and may call the accessors.
        observer = m_executionObserver;
    }
    if (observer)
        observer();
    // Must precede run(), whose sizing and recording of entries both use this time; it therefore
    // also lies before the pause in freeze().
    m_scanStarted.store(tw::scanStartNow());
    run();
}
