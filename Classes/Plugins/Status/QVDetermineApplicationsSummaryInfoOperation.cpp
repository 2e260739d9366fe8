/*
 * Counts login items and installed applications on a worker thread and reports each figure as soon
 * as it is known. main() runs the counting methods in a fixed order and passes each result through
 * toDelegate(), which blocks the worker until the main thread has dealt with it. Cancellation is
 * polled between the steps and inside the folder walk, so a cancelled run gives the delegate a
 * start but no finish.
 */
#include "Classes/Plugins/Status/QVDetermineApplicationsSummaryInfoOperation.h"

#include "Common/LUNLoginItems.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/OPXConstants.h"

#include <QElapsedTimer>
#include <QFileInfo>

QVDetermineApplicationsSummaryInfoOperation::QVDetermineApplicationsSummaryInfoOperation(QString pathToFolderForSearch,
                                                                                       QString ignoreLoginItem)
    : m_pathToFolderForSearch(std::move(pathToFolderForSearch))
    , m_ignoreLoginItem(std::move(ignoreLoginItem))
{
}

template <typename Call>
void QVDetermineApplicationsSummaryInfoOperation::toDelegate(Call call)
{
    // Capturing `call` by reference is sound only because mainSync waits for the block. m_delegate
    // is tested inside the block, on the thread that sets it, so it cannot be cleared between the
    // test and the call.
    tw::dispatch::mainSync([this, &call] {
        if (m_delegate)
            call(*m_delegate);
    });
}

void QVDetermineApplicationsSummaryInfoOperation::main()
{
    toDelegate([](ApplicationsSummaryInfoProtocol &d) { d.determineApplicationsSummaryInfoOperationWillStart(); });
    QElapsedTimer timer;
    timer.start();

    const quint64 loginItems = loginItemsCount();
    toDelegate([loginItems](ApplicationsSummaryInfoProtocol &d) {
        d.updateSummaryInstalledAndStartUpApplicationsCountInfo(loginItems);
    });
    // Checked after the login items are reported, so even a run cancelled early delivers that
    // figure.
    if (isCancelled())
        return;

    // Two sources are added: 12 bundles below the folder and 40 desktop entries report 52.
    // Cancelling cuts only the folder walk short; the desktop entries are still counted in full.
    const quint64 installed =
        quint64(getInstalledApplicationsInFolder(m_pathToFolderForSearch).size()) + desktopApplicationsCount();
    toDelegate([installed](ApplicationsSummaryInfoProtocol &d) { d.updateSummaryInstalledApplicationsCountInfo(installed); });
    if (isCancelled())
        return;

    toDelegate([](ApplicationsSummaryInfoProtocol &d) { d.determineApplicationsSummaryInfoOperationDidFinish(); });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // Sent without waiting, so the block captures the seconds by value and not the operation,
    // which may be gone by the time it runs.
    tw::dispatch::mainAsync([seconds] {
        trackTiming(QStringLiteral("Application data"), QStringLiteral("application summary info"), QString(), seconds);
    });
}

QStringList QVDetermineApplicationsSummaryInfoOperation::getInstalledApplicationsInFolder(const QString &folder) const
{
    QStringList paths;
    // Names and types are all the count needs.
    tw::DirectoryEnumerator enumerator(folder, tw::DirectoryEnumerator::SkipsPackageDescendants |
                                                   tw::DirectoryEnumerator::TypesFromListing);
    enumerator.walk([&](const tw::DirectoryEntry &entry) {
        // The length test rejects a package named just ".app", which has four characters; "A.app"
        // has five and counts, "A.APP" does not.
        if (!entry.isPackage || entry.name.size() <= 4 || !entry.name.endsWith(QLatin1String(".app"), Qt::CaseSensitive))
            return tw::DirectoryEnumerator::Action::Continue;
        if (isCancelled())
            return tw::DirectoryEnumerator::Action::Stop;
        paths.append(entry.path);
        return tw::DirectoryEnumerator::Action::Continue;
    });
    return paths;
}

quint64 QVDetermineApplicationsSummaryInfoOperation::loginItemsCount() const
{
    // The product's own entries are left out as the Login Items tool leaves
    // them out: the status-menu helper's autostart entry and every item
    // named ignoreLoginItem.
    const auto entries = LUNLoginItems::loginItemsForFileListRef();
    // No value means the list could not be read, which is reported as 0, the same as an empty
    // list.
    if (!entries)
        return 0;
    const QString helperEntry = kOPXLoginHelperBundleIdentifier + QStringLiteral(".desktop");
    quint64 count = 0;
    for (const LUNLoginItemEntry &entry : *entries) {
        // The helper is recognised by its entry's file name, whatever folder it lies in; the test
        // below goes by the item's display name instead.
        if (QFileInfo(entry.entryPath).fileName() == helperEntry)
            continue;
        if (LUNLoginItems::loginItemFromItemRef(entry).value(LUNLoginItemsNameKey).toString() == m_ignoreLoginItem)
            continue;
        ++count;
    }
    return count;
}

quint64 QVDetermineApplicationsSummaryInfoOperation::desktopApplicationsCount()
{
    quint64 count = 0;
    // Each desktop id once: the entry of the first applications folder wins,
    // so a user's entry that hides an application hides it.
    const QHash<QString, QString> entries = tw::XdgHandlerStore::desktopEntriesById();
    for (const QString &path : entries) {
        const auto entry = tw::DesktopEntry::read(path);
        // An entry that cannot be read is skipped, like one of another type.
        if (!entry || entry->value(QStringLiteral("Type")) != QLatin1String("Application"))
            continue;
        if (entry->value(QStringLiteral("NoDisplay")) == QLatin1String("true")
            || entry->value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        ++count;
    }
    return count;
}
