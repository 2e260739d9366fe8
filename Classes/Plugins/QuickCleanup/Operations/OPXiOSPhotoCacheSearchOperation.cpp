/*
 * Probes one fixed path inside each entry of a folder instead of searching the tree, and measures
 * a cache only where that path exists. run() takes the entry list once, uses its length as the
 * progress total, then works through it in name order and passes each hit to didFindItem().
 */
#include "OPXiOSPhotoCacheSearchOperation.h"

#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "core/Extensions/LUNURLResource.h"

#include <QDir>
#include <QFileInfo>

OPXiOSPhotoCacheSearchOperation::OPXiOSPhotoCacheSearchOperation() : OPXiOSPhotoCacheSearchOperation(picturesFolder()) {}

OPXiOSPhotoCacheSearchOperation::OPXiOSPhotoCacheSearchOperation(const QString &pictures) : m_pictures(pictures) {}

QString OPXiOSPhotoCacheSearchOperation::picturesFolder()
{
    return tw::homeDirectory() + QStringLiteral("/Pictures");
}

void OPXiOSPhotoCacheSearchOperation::run()
{
    freeze();
    const QDir pictures(m_pictures);
    const QStringList names =
        pictures.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const LUNProgress::Ptr counter = progress();
    if (counter)
        counter->setTotalUnitCount(names.size());

    for (const QString &name : names) {
        // Leaves the loop, not the method, so the progress is still resigned below after a cancel.
        if (isCancelled())
            break;
        // Counted before the existence test: 5 entries with 2 caches still end at 5 of 5.
        advanceProgress();
        const QString candidate = pictures.filePath(name) + QStringLiteral("/iPod Photo Cache");
        if (!QFileInfo::exists(candidate))
            continue;
        // The walk that sizes the cache lists it for the removal.
        const std::optional<LUNListedSize> sized = lun_listedSize(candidate, scanStarted());
        // A cache that could not be measured is still reported, with size 0.
        auto item = OPXQuickCleanupItem::itemWithURL(QUrl::fromLocalFile(candidate), name, sized ? sized->size : 0);
        // Attached before didFindItem(), which records a listing itself when the scan has not.
        if (sized)
            item->setListedEntry(sized->listed);
        item->setCheckState(OPXQuickCleanupItem::Unchecked);
        didFindItem(item);
    }

    // The cleaner resigns again when it learns that the scan stopped.
    if (counter)
        tw::dispatch::mainAsync([counter]() { counter->resignCurrent(); });
}
