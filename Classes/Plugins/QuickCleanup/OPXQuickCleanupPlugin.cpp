/*
 * Carries one cleaner through scanning and removal. scan() empties the list, gets an operation
 * from createOperation() and queues it; finds come back through the delegate call, while start and
 * stop are posted to the main queue and end in didStart() and didStop(). remove() hands the
 * checked items to a removal operation on the secondary queue, whose handler updates the list and
 * the freed bytes item by item. Both kinds of work share one progress object, and m_operation
 * stays set after a scan ends so that the state queries describe the last scan.
 */
#include "OPXQuickCleanupPlugin.h"

#include "Operations/OPXBaseRemovingOperation.h"
#include "Operations/OPXRemovalRequests.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/OperationQueue.h"
#include "core/Extensions/OPXSecondaryQueue.h"
#include "core/Preferences/QVPellamyPreferencesController.h"

#include <QPointer>
#include <atomic>

const QString OPXQuickCleanupPlugin::kPluginDidStartNotification = QStringLiteral("PluginDidStart");
const QString OPXQuickCleanupPlugin::kPluginDidStopNotification = QStringLiteral("PluginDidStop");
const QString OPXQuickCleanupPlugin::kPluginDidAddItemNotification = QStringLiteral("PluginDidAddItem");
const QString OPXQuickCleanupPlugin::kPluginDidRemoveItemNotification =
    QStringLiteral("PluginQuickCleanupDidRemoveItem");
const QString OPXQuickCleanupPlugin::kSelectionDidChangeNotification =
    QStringLiteral("PluginQuickCleanupSelectionDidChange");
const QString OPXQuickCleanupPlugin::kItemKey = QStringLiteral("Item");
const QString OPXQuickCleanupPlugin::kErrorKey = QStringLiteral("OPXErrorDomain");

namespace {
// Null means that no controller is installed and preferencesController() falls back to the shared
// one. An installed controller must outlive its use here, since only the pointer is kept.
std::atomic<QVPellamyPreferencesController *> g_preferences{nullptr};
}

OPXQuickCleanupPlugin::OPXQuickCleanupPlugin(QObject *parent) : QObject(parent), m_progress(LUNProgress::progress()) {}

OPXQuickCleanupPlugin::~OPXQuickCleanupPlugin()
{
    // This only requests cancellation and does not wait. Start and stop blocks that arrive later
    // check their QPointer and return.
    if (m_operation)
        m_operation->cancel();
}

QVPellamyPreferencesController *OPXQuickCleanupPlugin::preferencesController()
{
    if (QVPellamyPreferencesController *installed = g_preferences.load())
        return installed;
    return QVPellamyPreferencesController::sharedInstance();
}

void OPXQuickCleanupPlugin::setPreferencesController(QVPellamyPreferencesController *controller)
{
    g_preferences.store(controller);
}

QString OPXQuickCleanupPlugin::identifier() const
{
    return {};
}

QString OPXQuickCleanupPlugin::name() const
{
    return {};
}

QString OPXQuickCleanupPlugin::iconName() const
{
    return {};
}

QString OPXQuickCleanupPlugin::info() const
{
    return {};
}

QString OPXQuickCleanupPlugin::description() const
{
    return {};
}

bool OPXQuickCleanupPlugin::doesBackup() const
{
    return m_doesBackup;
}

void OPXQuickCleanupPlugin::setDoesBackup(bool doesBackup)
{
    m_doesBackup = doesBackup;
}

// scan() configures the result without checking it, so an override must return a new, non-null
// operation each time.
std::shared_ptr<OPXQuickCleanupOperation> OPXQuickCleanupPlugin::createOperation() const
{
    return std::make_shared<OPXQuickCleanupOperation>();
}

std::shared_ptr<OPXBaseRemovingOperation> OPXQuickCleanupPlugin::createRemovingOperation() const
{
    return std::make_shared<OPXBaseRemovingOperation>();
}

// ---------------------------------------------------------------------------
// Items

void OPXQuickCleanupPlugin::reset()
{
    // m_operation and m_reclaimedSize are left alone, so the state of the last scan and the total
    // of the last removal outlive the list.
    m_progress->setTotalUnitCount(0);
    m_items.clear();
}

// The item must not be null, because the sums dereference each entry. Duplicates are not filtered:
// an equal item added twice counts twice in the sums, and one removeItem() drops both.
void OPXQuickCleanupPlugin::addItem(const OPXQuickCleanupItem::Ptr &item)
{
    m_items.append(item);
    didAddItem(item);
}

void OPXQuickCleanupPlugin::removeItem(const OPXQuickCleanupItem::Ptr &item)
{
    if (!item)
        return;
    m_items.removeIf([&item](const OPXQuickCleanupItem::Ptr &candidate) { return item->isEqual(*candidate); });
}

quint64 OPXQuickCleanupPlugin::itemsSize() const
{
    quint64 total = 0;
    for (const auto &item : m_items)
        total += item->size();
    return total;
}

QList<OPXQuickCleanupItem::Ptr> OPXQuickCleanupPlugin::checkedItems() const
{
    QList<OPXQuickCleanupItem::Ptr> checked;
    for (const auto &item : m_items) {
        if (item->checkState() == OPXQuickCleanupItem::Checked)
            checked.append(item);
    }
    return checked;
}

quint64 OPXQuickCleanupPlugin::checkedCount() const
{
    return quint64(checkedItems().size());
}

// With items of 10, 20 and 5 bytes of which the first and last are checked, this gives 15 while
// itemsSize() gives 35.
quint64 OPXQuickCleanupPlugin::checkedSize() const
{
    quint64 total = 0;
    for (const auto &item : m_items) {
        if (item->checkState() == OPXQuickCleanupItem::Checked)
            total += item->size();
    }
    return total;
}

bool OPXQuickCleanupPlugin::containsCheckedItems() const
{
    for (const auto &item : m_items) {
        if (item->checkState() == OPXQuickCleanupItem::Checked)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Scan

bool OPXQuickCleanupPlugin::isScanning() const
{
    // False before the first scan and also while a scan waits in the queue, so a waiting scan is
    // neither scanning nor finished.
    return m_operation && m_operation->isExecuting();
}

bool OPXQuickCleanupPlugin::isFinished() const
{
    return m_operation && m_operation->isFinished();
}

bool OPXQuickCleanupPlugin::isCancelled() const
{
    return m_operation && m_operation->isCancelled();
}

void OPXQuickCleanupPlugin::scan()
{
    // Testing isFinished() rather than isScanning() also covers a scan still waiting in the queue,
    // which a second call would otherwise duplicate. A cancelled scan blocks a new one until it
    // has really ended, so scan() straight after stop() may do nothing.
    if (m_operation && !m_operation->isFinished())
        return;
    reset();
    // removeItems() switches this off on the same progress object, so each scan has to switch it
    // on again.
    m_progress->setCancellable(true);
    m_progress->becomeCurrent();

    std::shared_ptr<OPXQuickCleanupOperation> operation = createOperation();
    operation->setDelegate(this);
    operation->setProgress(m_progress);

    // The operation's start and stop reach the cleaner through the main
    // queue, behind the items it has handed over so far.
    QPointer<OPXQuickCleanupPlugin> guard(this);
    // The operation stores both blocks, so a shared_ptr captured in them would form a cycle and
    // keep it alive for good. The strong pointer taken inside each block keeps the operation alive
    // until the main queue has run the posted call.
    std::weak_ptr<OPXQuickCleanupOperation> weak = operation;
    operation->setExecutionObserver([guard, weak]() {
        std::shared_ptr<OPXQuickCleanupOperation> running = weak.lock();
        if (!running)
            return;
        tw::dispatch::mainAsync([guard, running]() {
            if (guard)
                guard->quickCleanupOperationDidStart(running);
        });
    });
    operation->setCompletionBlock([guard, weak]() {
        std::shared_ptr<OPXQuickCleanupOperation> stopped = weak.lock();
        // A scan cancelled while it was still queued has not executed and announced no start, so
        // no stop is announced for it either.
        if (!stopped || !stopped->hasExecuted())
            return;
        tw::dispatch::mainAsync([guard, stopped]() {
            if (guard)
                guard->quickCleanupOperationDidStop(stopped);
        });
    });

    // From here the state queries answer for the new scan: isFinished() turns false again even if
    // the previous scan had ended.
    m_operation = operation;
    tw::OperationQueue &target = m_queue ? *m_queue : secondaryQueue();
    target.addOperation(operation);
}

// Items found so far stay in the list, and the operation is kept so that isCancelled() can still
// report the outcome.
void OPXQuickCleanupPlugin::stop()
{
    if (m_operation)
        m_operation->cancel();
}

void OPXQuickCleanupPlugin::quickCleanupOperationDidFindItem(OPXQuickCleanupOperation *, const OPXQuickCleanupItem::Ptr &item)
{
    addItem(item);
}

void OPXQuickCleanupPlugin::quickCleanupOperationDidStart(const std::shared_ptr<OPXQuickCleanupOperation> &)
{
    didStart();
}

void OPXQuickCleanupPlugin::quickCleanupOperationDidStop(const std::shared_ptr<OPXQuickCleanupOperation> &)
{
    m_progress->resignCurrent();
    didStop();
}

void OPXQuickCleanupPlugin::scanDidStart()
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->informGeneralSettingsControllerScanDidStart();
}

void OPXQuickCleanupPlugin::scanDidFinish()
{
    if (QVPellamyPreferencesController *preferences = preferencesController())
        preferences->informGeneralSettingsControllerScanDidFinish();
}

// The preferences controller hears of the start before the notification goes out, and didStop()
// tells it of the end after the notification, so its view of the scan encloses what observers see.
void OPXQuickCleanupPlugin::didStart()
{
    scanDidStart();
    if (!(isScanning() && isRemoving()))
        tw::NotificationCenter::defaultCenter().postNotification(kPluginDidStartNotification, this);
}

void OPXQuickCleanupPlugin::didStop()
{
    // Both conditions must hold to suppress the post. A scan that is no longer executing when this
    // runs is announced even during a removal.
    if (!(isScanning() && isRemoving()))
        tw::NotificationCenter::defaultCenter().postNotification(kPluginDidStopNotification, this);
    scanDidFinish();
}

void OPXQuickCleanupPlugin::didAddItem(const OPXQuickCleanupItem::Ptr &item)
{
    QVariantMap userInfo;
    if (item)
        userInfo.insert(kItemKey, OPXQuickCleanupItem::toVariant(item));
    tw::NotificationCenter::defaultCenter().postNotification(kPluginDidAddItemNotification, this, userInfo);
}

void OPXQuickCleanupPlugin::didRemoveItem(const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &error)
{
    QVariantMap userInfo;
    if (item)
        userInfo.insert(kItemKey, OPXQuickCleanupItem::toVariant(item));
    if (error)
        userInfo.insert(kErrorKey, QVariant::fromValue(*error));
    tw::NotificationCenter::defaultCenter().postNotification(kPluginDidRemoveItemNotification, this, userInfo);
}

// ---------------------------------------------------------------------------
// Removal

void OPXQuickCleanupPlugin::setRemoving(bool removing)
{
    // The flag changes before the signal, so a slot that calls isRemoving() reads the new value.
    // The signal is emitted even when the value stays the same.
    m_removing = removing;
    emit removingChanged(removing);
}

void OPXQuickCleanupPlugin::remove()
{
    const QList<OPXQuickCleanupItem::Ptr> checked = checkedItems();
    // removeItems() has no such check: an empty list would still clear the freed total and queue a
    // removal.
    if (!checked.isEmpty())
        removeItems(checked);
}

void OPXQuickCleanupPlugin::removeItems(const QList<OPXQuickCleanupItem::Ptr> &items)
{
    setRemoving(true);
    m_reclaimedSize = 0;

    OPXRemovalRequests &requests = OPXRemovalRequests::current();
    std::shared_ptr<QVFilesBackupUnit> unit;
    // The unit stays null when backup is off, and the completion handler uses that to skip
    // completing it.
    if (doesBackup())
        unit = requests.createBackupUnit(*this);

    QPointer<OPXQuickCleanupPlugin> guard(this);
    std::shared_ptr<OPXBaseRemovingOperation> removal = createRemovingOperation();
    removal->setNeedBackup(doesBackup());
    removal->setBackupUnit(unit);
    removal->setDidRemoveHandler([guard](const OPXQuickCleanupItem::Ptr &item, const tw::OptionalError &error) {
        if (!guard)
            return;
        // An item that was no longer what the scan listed stays in the list,
        // unchecked; the closing text names it.
        if (item && item->removalRefused())
            item->setCheckState(OPXQuickCleanupItem::Unchecked);
        else
            guard->removeItem(item);
        // Failed items add nothing. Two items that took away 100 and 50 bytes plus one that failed
        // give 150.
        if (item && !error)
            guard->m_reclaimedSize += item->removedSize();
        // Called after the list and total are updated, so observers read current values. It runs
        // for a refused item too, so the notification alone does not prove that the item left the
        // list.
        guard->didRemoveItem(item, error);
    });
    removal->setCompletionHandler([guard, unit](const QDateTime &) {
        // Looked up again when the removal ends instead of capturing the reference above, so the
        // instance current at that moment answers.
        OPXRemovalRequests &answering = OPXRemovalRequests::current();
        if (unit)
            answering.completeBackupUnit(unit);
        answering.saveBackupIndex();
        // Only the flag needs the cleaner. The unit is captured by value, so it is completed and
        // the index saved even if the cleaner has been destroyed meanwhile.
        if (guard)
            guard->setRemoving(false);
    });
    removal->setCheckedItems(items);
    removal->setProgress(m_progress);
    m_progress->setCancellable(false);

    // Removals stay off the scan queue, so they take none of its slots and cancelling that queue
    // does not reach them.
    secondaryQueue().addOperation(removal);
}
