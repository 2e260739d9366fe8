/*
 * Reads the session's autostart entries into plain records, turns those into dictionaries, and
 * searches, adds and removes items on top of that. Lookups work on the dictionaries, while
 * removals walk the records because they need each entry's file. Paths are normalised on both
 * sides before they are compared as text. Each operation opens the list afresh, so nothing is
 * cached between calls.
 */
#include "Common/LUNLoginItems.h"

#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/SessionLoginItems.h"

#include <QDir>
#include <QFileInfo>


const QString LUNLoginItemsNameKey = QStringLiteral("Name");
const QString LUNLoginItemsPathKey = QStringLiteral("Path");
const QString LUNLoginItemsHiddenKey = QStringLiteral("Hide");

namespace {

// Cuts at the last dot only: "Tool.app" gives "Tool" and "a.b.app" gives "a.b". A dot in first
// place is part of the name, so ".tool" stays whole.
QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Makes different spellings of a path compare equal, such as a doubled or trailing slash. The
// cleaning is purely textual, so symbolic links are not resolved.
QString cleanPath(const QString &path)
{
    return QDir::cleanPath(tw::expandTilde(path));
}

// The list identifies an entry by its file name, not by its full path.
bool removeEntry(const LUNLoginItemEntry &entry)
{
    const auto list = tw::SessionLoginItems::create();
    return list && list->remove(QFileInfo(entry.entryPath).fileName());
}

} // namespace

QString LUNLoginItems::loginItemsFileListRef()
{
    return tw::SessionLoginItems::directory();
}

std::optional<QList<LUNLoginItemEntry>> LUNLoginItems::loginItemsForFileListRef()
{
    const auto list = tw::SessionLoginItems::create();
    if (!list)
        return std::nullopt;
    QList<LUNLoginItemEntry> entries;
    for (const QString &item : list->snapshot()) {
        LUNLoginItemEntry entry;
        entry.entryPath = list->entryPath(item);
        entry.displayName = list->displayName(item);
        entry.targetPath = list->targetPath(item);
        entry.hidden = list->isHidden(item);
        entries.append(entry);
    }
    return entries;
}

QVariantMap LUNLoginItems::loginItemFromItemRef(const LUNLoginItemEntry &entry)
{
    QVariantMap item;
    // An absent key, rather than an empty value, tells that the name is unknown.
    if (!entry.displayName.isEmpty())
        item.insert(LUNLoginItemsNameKey, withoutExtension(entry.displayName));
    // An item resolves only to something that still exists.
    if (QDir::isAbsolutePath(entry.targetPath) && QFileInfo::exists(entry.targetPath))
        item.insert(LUNLoginItemsPathKey, QDir::cleanPath(entry.targetPath));
    if (entry.hidden)
        item.insert(LUNLoginItemsHiddenKey, true);
    return item;
}

std::optional<QVariantList> LUNLoginItems::loginItems(tw::Error *error)
{
    const auto entries = loginItemsForFileListRef();
    if (!entries) {
        if (error)
            *error = tw::Error(kErrorDomain, -1);
        return std::nullopt;
    }
    QVariantList items;
    for (const LUNLoginItemEntry &entry : *entries)
        items.append(loginItemFromItemRef(entry));
    return items;
}

qint64 LUNLoginItems::indexOfLoginItemWithValue(const QVariant &value, const QString &key, const QVariantList &items)
{
    if (!value.isValid() || key.isEmpty())
        return kNotFound;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariant candidate = items.at(i).toMap().value(key);
        // The validity test keeps an item that lacks the key from being compared at all.
        if (candidate.isValid() && candidate == value)
            return i;
    }
    return kNotFound;
}

bool LUNLoginItems::pathInLoginItems(const QString &path)
{
    const auto items = loginItems();
    if (!items || path.isEmpty())
        return false;
    // Items whose target no longer exists carry no "Path", so they are not found here.
    return indexOfLoginItemWithValue(cleanPath(path), LUNLoginItemsPathKey, *items) != kNotFound;
}

bool LUNLoginItems::itemWithNameInLoginItems(const QString &name)
{
    const auto items = loginItems();
    if (!items || name.isEmpty())
        return false;
    // Stored names have lost their extension: an entry shown as "Tool.app" is found as "Tool", not
    // as "Tool.app".
    return indexOfLoginItemWithValue(name, LUNLoginItemsNameKey, *items) != kNotFound;
}

void LUNLoginItems::addPathToLoginItems(const QString &path, bool hide)
{
    // This check also answers false when the list cannot be opened; the test of the list below
    // covers that case.
    if (path.isEmpty() || pathInLoginItems(path))
        return;
    const QString target = cleanPath(path);
    const auto list = tw::SessionLoginItems::create();
    if (!list)
        return;
    const QStringList items = list->snapshot();
    // The last existing item is passed as the anchor for the new one; an empty list has none,
    // hence the empty string.
    const auto item = list->insertURL(target, QFileInfo(target).fileName(), items.isEmpty() ? QString() : items.constLast());
    if (item && hide)
        list->setHidden(*item, true);
}

void LUNLoginItems::removePathFromLoginItems(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto entries = loginItemsForFileListRef();
    if (!entries)
        return;
    const QString target = cleanPath(path);
    // The entries are a snapshot, so removing from the session list does not disturb this loop.
    for (const LUNLoginItemEntry &entry : *entries) {
        if (loginItemFromItemRef(entry).value(LUNLoginItemsPathKey).toString() == target)
            removeEntry(entry);
    }
}

void LUNLoginItems::removeItemWithNameFromLoginItems(const QString &name)
{
    if (name.isEmpty())
        return;
    const auto entries = loginItemsForFileListRef();
    if (!entries)
        return;
    for (const LUNLoginItemEntry &entry : *entries) {
        // The name does not depend on the target, so unlike removal by path this also reaches an
        // entry whose program is gone.
        if (!entry.displayName.isEmpty() && withoutExtension(entry.displayName) == name)
            removeEntry(entry);
    }
}
