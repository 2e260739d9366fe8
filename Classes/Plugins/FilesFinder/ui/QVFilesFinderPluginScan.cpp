// The Files Finder tool's scan: the scan button, the metadata query of the
// selected preset, and the result pass that filters the query's items into
// the list.
#include "Classes/Plugins/FilesFinder/OPXAccessDate.h"
#include "Classes/Plugins/FilesFinder/QVFilesFinderResultsModel.h"
#include "Classes/Plugins/FilesFinder/ui/QVFilesFinderPlugin.h"
#include "Classes/Plugins/FilesFinder/ui/QVPredicateEditor.h"
#include "Common/LUNSystemVersion.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Metadata/MetadataQuery.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/KZPPathController.h"
#include "core/ui/Controls/OPXColoredButton.h"
#include "core/ui/Controls/OPXThreeStatePopup.h"

#include <QPointer>
#include <QStackedWidget>

#include <spdlog/spdlog.h>

namespace {

void trackButton(const QString &label)
{
    trackEvent(QStringLiteral("Interactions"), QStringLiteral("interacted with"), label);
}

// The trailing dot ends the minor number: "10.7.5" matches, "10.75" does not.
bool isOldSystemScope()
{
    return LUNSystemVersion::version().contains(QStringLiteral("10.7."));
}

} // namespace

// One button both starts and stops. During a scan it hands the current query to the result pass by
// calling initalGatherComplete() without an object. Otherwise it starts a scan, but only once
// m_scaningStoppedInFact is set.
void QVFilesFinderPlugin::startScanAction()
{
    if (isScanning()) {
        trackButton(QStringLiteral("filesFinderStopScanButton"));
        stopAnimations();
        initalGatherComplete();
        return;
    }
    if (!m_scaningStoppedInFact)
        return;
    trackButton(isFirstScan() ? QStringLiteral("filesFinderScanButton") : QStringLiteral("filesFinderRescanButton"));
    // Set before scan(), because queryDidStart() takes a cleared flag to mean that the scan was
    // stopped and turns the query's updates off.
    setScanning(true);
    m_tabViewItemForFiles->setCurrentWidget(m_scanView);
    m_scanViewRemoveButton->setEnabled(false);
    m_popupSegmentedControl->setEnabled(false);
    m_changeFolderButton->setEnabled(false);
    m_popupSegmentedControl->setState(OPXThreeStatePopup::Off);
    scan();
}

void QVFilesFinderPlugin::scan()
{
    // The results are shown in the tool's screens.
    loadViewIfNeeded();
    OPXPluginViewController::scan();
    startScan();
}

// A preset without a parent group, or no preset at all, counts as not custom.
bool QVFilesFinderPlugin::isCustomPresetsSelected() const
{
    const auto preset = selectedFilesFinderCategory();
    const auto group = preset ? preset->parent() : nullptr;
    return group && group->isCustomPressets();
}

// A custom preset is searched with what the editor holds now, not with the preset's own predicate.
// With nothing selected the predicate is a default one.
tw::Predicate QVFilesFinderPlugin::predicateForSelectedSubcategory() const
{
    if (isCustomPresetsSelected())
        return m_predicateEditor->predicate();
    const auto preset = selectedFilesFinderCategory();
    return preset ? preset->searchPredicate() : tw::Predicate();
}

// Empties the preset, replaces the running query and starts a new one. The results do not arrive
// here: the gathering's end leads to initalGatherComplete(), which queues the pass that fills the
// list.
void QVFilesFinderPlugin::startScan()
{
    const auto preset = selectedFilesFinderCategory();
    if (!preset) {
        stopAnimations();
        return;
    }
    // The list is cleared before the preset's stores are, and only then given the preset's files
    // again.
    setListContent({});
    preset->removeAllDataSource();
    preset->wasScaned = true;
    preset->cleanFilteredFiles();
    preset->tempFilesForRemoveWhileScanning = {};
    setListContent(preset->files);

    auto &center = tw::NotificationCenter::defaultCenter();
    auto query = std::make_shared<tw::MetadataQuery>();
    // Retires the passes of earlier scans. If pass 4 is still queued when a new scan raises the
    // counter to 5, it finds 4 unequal to 5 and leaves the tool alone.
    const quint64 generation = ++m_flags->generation;
    query->setProperty("generation", generation);
    {
        // The query and its preset change together under the lock, because initalGatherComplete()
        // may read the pair on a query worker and must not get the new query with the old preset.
        std::lock_guard lock(m_serialQueueMutex);
        if (m_metadataSearch) {
            m_metadataSearch->stop();
            center.removeObserver(this, {}, m_metadataSearch.get());
        }
        m_metadataSearch = query;
        m_scannedPreset = preset;
    }
    // The observers are tied to this one query and added before start(), so that an early
    // notification is not missed.
    center.addObserver(this, tw::MetadataQuery::DidStartGatheringNotification, query.get(),
                       [this](const tw::Notification &) { queryDidStart(); });
    center.addObserver(this, tw::MetadataQuery::GatheringProgressNotification, query.get(),
                       [this](const tw::Notification &) { queryProgressing(); });
    // Runs on the query's last worker; the tool waits for the workers before it goes.
    center.addObserver(this, tw::MetadataQuery::DidFinishGatheringNotification, query.get(),
                       [this](const tw::Notification &notification) { initalGatherComplete(notification.object); });

    const tw::Predicate predicate = m_model.editPredicate(predicateForSelectedSubcategory());
    query->setPredicate(predicate);
    // Every result carries what the search saw of it, so a removal takes
    // only that.
    const qint64 scanStarted = tw::scanStartNow();
    // The hook captures only the time and not the tool, so it does not depend on the tool's
    // lifetime. It turns each result into an OPXFilesFinderItem, which the result pass relies on
    // when it casts the results back.
    query->setReplacementHook([scanStarted](const tw::MetadataItem &result) -> tw::MetadataQuery::Result {
        return replacementObjectForResultObject(result, scanStarted);
    });
    // On the old system the whole computer is searched, and the result pass drops paths outside
    // the search folder. Elsewhere the query is limited to that folder. With no folder set the
    // scope is left alone, and the pass then skips every result.
    if (isOldSystemScope())
        query->setSearchScopes({tw::MetadataQuery::LocalComputerScope});
    else if (!preset->searchURL.isEmpty())
        query->setSearchScopes({preset->searchURL.toLocalFile()});
    if (!query->start()) {
        // Only a hand-edited presets file gives a query that cannot run.
        spdlog::warn("Files Finder: the preset '{}' has no usable search query", preset->name.toStdString());
        // No end of gathering will be notified, so the scan is closed by hand with the same
        // finishScan() that ends an ordinary one.
        center.removeObserver(this, {}, query.get());
        startAnimations();
        finishScan();
    }
}

void QVFilesFinderPlugin::queryDidStart()
{
    // Stop may be pressed before the query reports its start; the animations then must not begin.
    if (!isScanning()) {
        if (m_metadataSearch)
            m_metadataSearch->disableUpdates();
        return;
    }
    startAnimations();
    scanDidStart();
    std::lock_guard lock(m_serialQueueMutex);
    // Made on first use and then kept for later scans. initalGatherComplete() has the same step,
    // since it may get there first; the lock keeps the two from making two queues.
    if (!m_updateDataSourceSerialQueue)
        m_updateDataSourceSerialQueue =
            std::make_shared<tw::dispatch::SerialQueue>(QStringLiteral("com.orlanex.GCD.filesFinderSerialQueue1"));
}

void QVFilesFinderPlugin::queryProgressing()
{
    if (!isScanning() && m_metadataSearch)
        m_metadataSearch->disableUpdates();
}

// Ends the gathering and queues the result pass. With an object it answers that query's
// notification, and does nothing if a newer scan has replaced the query. Without one it was called
// by the stop button and takes the current query.
void QVFilesFinderPlugin::initalGatherComplete(QObject *finished)
{
    std::shared_ptr<tw::MetadataQuery> query;
    QVFilesFinderModel::PresetPtr preset;
    std::shared_ptr<tw::dispatch::SerialQueue> queue;
    {
        std::lock_guard lock(m_serialQueueMutex);
        query = m_metadataSearch;
        preset = m_scannedPreset;
        if (!query || (finished && finished != query.get()))
            return; // a query a newer scan replaced
        query->stop();
        // Stop pressed and the gathering's end may both arrive: one pass per query.
        if (query->property("passQueued").toBool())
            return;
        query->setProperty("passQueued", true);
        if (!m_updateDataSourceSerialQueue)
            m_updateDataSourceSerialQueue =
                std::make_shared<tw::dispatch::SerialQueue>(QStringLiteral("com.orlanex.GCD.filesFinderSerialQueue1"));
        // Copies of the query, preset and queue are taken under the lock, so the rest can run
        // without it on a matching set.
        queue = m_updateDataSourceSerialQueue;
    }
    QPointer<QVFilesFinderPlugin> guard(this);
    // The flags are shared rather than read through the tool, so the pass can still check them
    // after the tool is gone.
    const auto flags = m_flags;
    const quint64 generation = query->property("generation").toULongLong();
    // The task holds its own queue and query, which keeps both alive until the pass has ended,
    // even if a new scan replaces the query.
    queue->async([queue, guard, flags, generation, query, preset] {
        updateResultsFromQuery(guard, flags, generation, query, preset);
    });
    tw::NotificationCenter::defaultCenter().removeObserver(this, {}, query.get());
}

// Builds the list item for one search result, unchecked, with its size, last access and a record
// of what the search saw. That record is what a later removal is held to.
OPXFilesFinderItem::Ptr QVFilesFinderPlugin::replacementObjectForResultObject(const tw::MetadataItem &result,
                                                                             qint64 scanStarted)
{
    auto item = OPXFilesFinderItem::item();
    const QString path = result.path();
    const QUrl url = QUrl::fromLocalFile(path);
    QString name = result.valueForAttribute(QStringLiteral("kMDItemDisplayName")).toString();
    if (name.isEmpty())
        name = url.fileName();
    item->setName(name);
    item->setURL(url);
    item->setCheckState(OPXQuickCleanupItem::Unchecked);
    item->setLastAccessDate(OPXAccessDate::accessDateForFileUrl(url));
    if (result.entry().isDirectory()) {
        // A folder (a bundle, say) is listed by the walk that sizes it: its
        // removal takes only what that walk saw in it.
        if (const std::optional<LUNListedSize> listed = lun_listedSize(path, scanStarted)) {
            item->setSize(listed->size);
            item->setListedEntry(listed->listed);
        }
        return item;
    }
    item->setSize(quint64(result.entry().size));
    // The identity comes from the entry the search already read; only when that yields none is it
    // recorded separately.
    if (const auto listed = tw::ListedEntry::fromEntry(result.entry(), scanStarted))
        item->setListedEntry(listed->identity, scanStarted);
    else
        item->recordListedEntry(scanStarted);
    return item;
}

// True for plain folders only. A package such as an application bundle is a directory on disk but
// counts as a file here, so it can be listed.
bool QVFilesFinderPlugin::isDirectoryInThePath(const QString &path)
{
    return lun_isDirectory(path) && !tw::isPackage(path);
}

// The order of the checks matters. Files of this application are refused first, even for custom
// presets. Custom presets then take everything else, folders included, while the built-in ones
// refuse plain folders and may ask for an age.
bool QVFilesFinderPlugin::needToAddFileWithPath(const OPXFilesFinderItem &item, const QVChildFilesFinderCategory &preset,
                                               bool custom)
{
    const QString path = item.path();
    if (KZPPathController::isPathOfOurApplication(path))
        return false;
    if (custom)
        return true;
    if (isDirectoryInThePath(path))
        return false;
    if (!preset.lastYearDate.isValid())
        return true;
    const QDateTime used = item.lastAccessDate();
    // A file used exactly at the limit is old enough and one used a second later is not. A file
    // whose last access is unknown is left out.
    return used.isValid() && used <= preset.lastYearDate;
}

// Combines the path and extension checks according to the preset's mode. hasOther only tells that
// other conditions exist; they are not tested again here. With no conditions of any kind the
// answer is false in every mode.
bool QVFilesFinderPlugin::acceptsByConditions(qint32 mode, bool hasPath, bool hasExtension, bool hasOther,
                                             bool pathPasses, bool extensionPasses)
{
    switch (mode) {
    case QVFilesFinderModel::AllConditions:
        // Example: with a path and an extension condition, a matching path and a wrong extension
        // give false. With the path condition alone, the extension result is ignored. hasOther
        // decides only when neither of the two is present.
        if (hasPath && hasExtension)
            return pathPasses && extensionPasses;
        if (hasPath)
            return pathPasses;
        if (hasExtension)
            return extensionPasses;
        return hasOther;
    case QVFilesFinderModel::SingleCondition:
    case QVFilesFinderModel::AnyCondition:
        // Here one is enough: any other condition accepts the result at once, even if its path and
        // extension both fail.
        return hasOther || (hasPath && pathPasses) || (hasExtension && extensionPasses);
    default:
        return false;
    }
}

void QVFilesFinderPlugin::addNewObjectFromMetadataItem(const OPXFilesFinderItem::Ptr &item)
{
    const auto preset = selectedFilesFinderCategory();
    // Items are posted from the pass and arrive later. If another preset has been selected
    // meanwhile, the item is dropped instead of landing in the wrong list.
    if (!preset || preset != m_scannedPreset)
        return;
    // The preset's files and the shown list are filled side by side and must stay in step.
    preset->files.append(item);
    m_arrayController->addItem(item);
    const auto group = preset->parent();
    m_model.editResultsOfCategory(group ? group->filesFinderCategory : 0, preset->filesFinderSubcategory);
}

// The result pass, run on the serial queue. It holds the tool only through a guard and does all
// work on it on the main thread. A replaced scan returns without a trace; a stopped one leaves the
// loop and still reaches finishScan().
void QVFilesFinderPlugin::updateResultsFromQuery(const QPointer<QVFilesFinderPlugin> &guard,
                                                 const std::shared_ptr<ScanFlags> &flags, quint64 generation,
                                                 const std::shared_ptr<tw::MetadataQuery> &query,
                                                 const QVFilesFinderModel::PresetPtr &preset)
{
    // A pass of a scan that a newer one replaced changes nothing of the tool.
    const auto current = [flags, generation] { return flags->alive.load() && flags->generation.load() == generation; };
    const auto scanning = [flags, current] { return current() && flags->scanning.load(); };
    const auto onMain = [guard, current](const std::function<void(QVFilesFinderPlugin &)> &work, bool wait) {
        auto run = [guard, current, work] {
            // Checked again on the main thread, because a new scan may have begun between posting
            // the work and running it.
            if (guard && current())
                work(*guard);
        };
        if (wait)
            tw::dispatch::mainSync(run);
        else
            tw::dispatch::mainAsync(run);
    };

    if (!current())
        return;
    if (!scanning()) {
        query->disableUpdates();
        onMain([](QVFilesFinderPlugin &tool) { tool.stopAnimations(); }, false);
    }
    bool limitReached = false;
    query->disableUpdates();
    const auto group = preset ? preset->parent() : nullptr;
    const bool custom = group && group->isCustomPressets();
    const bool oldScope = isOldSystemScope();
    // The loop does not run without a preset, but the scan is still finished below.
    for (int i = 0; preset && i < query->resultCount(); ++i) {
        if (!current())
            return;
        if (preset->searchURL.isEmpty())
            continue;
        const auto item = std::static_pointer_cast<OPXFilesFinderItem>(query->resultAtIndex(i));
        if (!item || item->URL().isEmpty())
            continue;
        const QString path = item->path();
        if (KZPPathController::isPathOfOurApplication(path))
            continue;
        if (oldScope && !path.contains(preset->searchURL.toLocalFile()))
            continue;
        if (!scanning()) {
            limitReached = true;
            query->stop();
            query->disableUpdates();
            break;
        }
        if (custom) {
            // The list belongs to the main thread, so its size is read there. The locals can be
            // captured by reference only because this call waits. With a limit of 3 and three
            // items listed, the next result sets limitReached and is not added.
            onMain([&limitReached, &query, preset](QVFilesFinderPlugin &tool) {
                if (quint64(tool.m_arrayController->content().size()) >= preset->filesCountLimitOfSearch) {
                    limitReached = true;
                    query->stop();
                }
            }, true);
            if (limitReached)
                break;
        }
        if (!needToAddFileWithPath(*item, *preset, custom))
            continue;
        const bool pathPasses = QVFilesFinderModel::filterPath(path, preset->pathesForOperationsWithFilePath,
                                                               preset->operationsWithFilePath,
                                                               preset->allOrAnyPredicateOperation);
        const bool extensionPasses = QVFilesFinderModel::filterExtension(
            path, preset->subExtensionsForOperationsWithFileExtension, preset->operationsWithFileExtension,
            preset->allOrAnyPredicateOperation);
        if (acceptsByConditions(preset->allOrAnyPredicateOperation, preset->hasPathPredicate(),
                                preset->hasExtensionPredicate(), preset->hasOtherPredicatesExceptPathAndExtension,
                                pathPasses, extensionPasses))
            onMain([item](QVFilesFinderPlugin &tool) { tool.addNewObjectFromMetadataItem(item); }, false);
        // A stop that came while this result was being handled ends the loop here, before the next
        // one is read.
        if (!scanning() || limitReached) {
            query->disableUpdates();
            break;
        }
    }
    query->disableUpdates();
    // Waiting keeps the serial queue busy until the scan is closed, so the next pass cannot begin
    // in between.
    onMain([](QVFilesFinderPlugin &tool) { tool.finishScan(); }, true);
}

// The common end of a scan, whether the pass ran or the query could not start. The signal goes out
// last, once the total, the state and the settings are up to date.
void QVFilesFinderPlugin::finishScan()
{
    updateTotalSize();
    stopAnimations();
    scanDidFinish();
    savePluginSettings();
    emit scanFinished();
}
