/*
 * Builds the cleaners, hands them one shared operation queue, and answers questions about the
 * group by walking the list afresh on each call; no total or state is cached here. The sums and
 * scan states go through enabledPlugins(), so a change to a cleaner's enabled flag shows in the
 * next call. scan() and stop() only pass the request on, and the work then runs on the queue.
 * Removal is not started from here: it belongs to the single cleaner.
 */
#include "OPXQuickCleanupManager.h"

#include "OPXQuickCleanupPreferences.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Plugins/OPXBrokenPreferencesPlugin.h"
#include "Plugins/OPXLeftoverItemsPlugin.h"
#include "Plugins/OPXLeftoverLoginItemsPlugin.h"
#include "Plugins/OPXiOSPhotoCachePlugin.h"
#include "Plugins/QVBinariesCutterPlugin.h"
#include "Plugins/QVCacheCleanerPlugin.h"
#include "Plugins/QVJunkFileCleanerPlugin.h"
#include "Plugins/QVLanguagesCleanerPlugin.h"
#include "Plugins/QVLogsCleanerPlugin.h"

const QString OPXQuickCleanupManager::kQueueName = QStringLiteral("com.orlanex.QuickCleanup");
const QString OPXQuickCleanupManager::kEnabledCleanersKey = QStringLiteral("FastCleanUpPlugin");

OPXQuickCleanupManager::OPXQuickCleanupManager(QObject *parent) : OPXQuickCleanupManager(_readIdentifiers(), parent) {}

// The queue is created in the initialiser list because the cleaners receive a raw pointer to it
// below. Identifiers that match no cleaner are ignored, and an empty list leaves the whole set
// disabled.
OPXQuickCleanupManager::OPXQuickCleanupManager(const QStringList &identifiers, QObject *parent)
    : QObject(parent)
    , m_queue(std::make_unique<tw::OperationQueue>(kQueueName))
{
    m_queue->setMaxConcurrentOperationCount(2);
    m_plugins = {
        new OPXBrokenPreferencesPlugin(this), new OPXLeftoverItemsPlugin(this), new OPXLeftoverLoginItemsPlugin(this),
        new QVBinariesCutterPlugin(this),     new QVLanguagesCleanerPlugin(this), new QVCacheCleanerPlugin(this),
        new QVLogsCleanerPlugin(this),        new QVJunkFileCleanerPlugin(this),  new OPXiOSPhotoCachePlugin(this),
    };
    for (OPXQuickCleanupPlugin *plugin : std::as_const(m_plugins)) {
        plugin->setEnabled(identifiers.contains(plugin->identifier()));
        plugin->setQueue(m_queue.get());
    }
}

OPXQuickCleanupManager::~OPXQuickCleanupManager()
{
    // Cancelling comes before waiting, otherwise the wait would last until the queued scans had
    // run in full. Start and stop blocks these scans have already posted to the main queue find
    // their QPointer null once the cleaners are deleted, and do nothing.
    m_queue->cancelAllOperations();
    m_queue->waitUntilAllOperationsAreFinished();
    // The cleaners go before the queue they point to.
    qDeleteAll(m_plugins);
    // Deleting a QObject also takes it off its parent's child list, so ~QObject does not delete
    // the cleaners a second time.
    m_plugins.clear();
}

QStringList OPXQuickCleanupManager::_readIdentifiers()
{
    QStringList identifiers;
    const QVariantMap stored = OPXQuickCleanupPreferences::defaults().dictionaryForKey(kEnabledCleanersKey);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // A stored true converts to 1 and enables the cleaner; false, 0 or a value that cannot be
        // converted gives 0 and leaves the key out.
        if (it.value().toLongLong() != 0)
            identifiers.append(it.key());
    }
    return identifiers;
}

QList<OPXQuickCleanupPlugin *> OPXQuickCleanupManager::enabledPlugins() const
{
    QList<OPXQuickCleanupPlugin *> enabled;
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (plugin->isEnabled())
            enabled.append(plugin);
    }
    return enabled;
}

// Searches disabled cleaners as well; an unknown identifier gives nullptr, which the caller must
// check.
OPXQuickCleanupPlugin *OPXQuickCleanupManager::pluginWithIdentifier(const QString &identifier) const
{
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (plugin->identifier() == identifier)
            return plugin;
    }
    return nullptr;
}

quint64 OPXQuickCleanupManager::itemsCount() const
{
    quint64 sum = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        sum += plugin->itemsCount();
    return sum;
}

quint64 OPXQuickCleanupManager::checkedCount() const
{
    quint64 sum = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        sum += plugin->checkedCount();
    return sum;
}

quint64 OPXQuickCleanupManager::itemsSize() const
{
    quint64 sum = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        sum += plugin->itemsSize();
    return sum;
}

quint64 OPXQuickCleanupManager::checkedSize() const
{
    quint64 sum = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        sum += plugin->checkedSize();
    return sum;
}

quint64 OPXQuickCleanupManager::reclaimedSize() const
{
    quint64 sum = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        sum += plugin->reclaimedSize();
    return sum;
}

// A cancelled scan counts here too once it has ended; isCompleted() is the query that tells the
// two apart.
quint64 OPXQuickCleanupManager::finishedCount() const
{
    quint64 count = 0;
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins()) {
        if (plugin->isFinished())
            ++count;
    }
    return count;
}

// With no cleaner enabled the loop has nothing to refute, so this and isCompleted() answer true
// while isScanning() answers false. An enabled cleaner that has not scanned yet keeps both at
// false.
bool OPXQuickCleanupManager::isFinished() const
{
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins()) {
        if (!plugin->isFinished())
            return false;
    }
    return true;
}

bool OPXQuickCleanupManager::isCompleted() const
{
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins()) {
        if (!plugin->isCompleted())
            return false;
    }
    return true;
}

bool OPXQuickCleanupManager::isScanning() const
{
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins()) {
        if (plugin->isScanning())
            return true;
    }
    return false;
}

// Can be true while itemsCount() is 0: a disabled cleaner still holding 3 items makes this true
// but adds nothing to the sum.
bool OPXQuickCleanupManager::containsItems() const
{
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (plugin->itemsCount() > 0)
            return true;
    }
    return false;
}

bool OPXQuickCleanupManager::containsCheckedItems() const
{
    for (OPXQuickCleanupPlugin *plugin : m_plugins) {
        if (plugin->containsCheckedItems())
            return true;
    }
    return false;
}

void OPXQuickCleanupManager::scan()
{
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        plugin->scan();
}

void OPXQuickCleanupManager::stop()
{
    for (OPXQuickCleanupPlugin *plugin : enabledPlugins())
        plugin->stop();
}

// Only empties the lists. A scan that is still running goes on and adds its next finds to the
// emptied list.
void OPXQuickCleanupManager::reset()
{
    for (OPXQuickCleanupPlugin *plugin : m_plugins)
        plugin->reset();
}

void OPXQuickCleanupManager::setDoesBackup(bool doesBackup)
{
    for (OPXQuickCleanupPlugin *plugin : m_plugins)
        plugin->setDoesBackup(doesBackup);
}
