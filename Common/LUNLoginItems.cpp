#include "Common/LUNLoginItems.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

const QString LUNLoginItemsNameKey = QStringLiteral("Name");
const QString LUNLoginItemsPathKey = QStringLiteral("Path");
const QString LUNLoginItemsHiddenKey = QStringLiteral("Hide");

namespace {

const QString kBundlePathKey = QStringLiteral("X-Tidewell-BundlePath");
const QString kHideKey = QStringLiteral("X-Tidewell-Hide");

// The program of an Exec line: its first argument, unquoted; empty when the
// line cannot be split.
QString execProgram(const QString &exec)
{
    const auto arguments = tw::DesktopEntry::splitExec(exec);
    if (!arguments || arguments->isEmpty())
        return {};
    QString program = arguments->first();
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(tw::expandTilde(path));
}

// The Exec line that starts the item: a bundle's executable, an executable
// file itself, anything else through the desktop's opener.
QString execLineForPath(const QString &path)
{
    const tw::Bundle bundle(path);
    const QFileInfo info(path);
    if (info.isDir() && !bundle.executablePath().isEmpty())
        return tw::DesktopEntry::quoteExecArgument(bundle.executablePath());
    if (info.isFile() && info.isExecutable())
        return tw::DesktopEntry::quoteExecArgument(path);
    return QStringLiteral("xdg-open ") + tw::DesktopEntry::quoteExecArgument(path);
}

// A file name in the list folder that no entry uses yet.
QString freeEntryPath(const QString &folder, const QString &displayName)
{
    QString stem = withoutExtension(displayName);
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("-"));
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')))
        stem.prepend(QStringLiteral("item"));
    QString candidate = folder + QLatin1Char('/') + stem + QStringLiteral(".desktop");
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder + QLatin1Char('/') + stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".desktop");
    return candidate;
}

bool removeEntry(const LUNLoginItemEntry &entry)
{
    if (QFile::remove(entry.entryPath))
        return true;
    spdlog::warn("Login items: cannot remove '{}'", entry.entryPath.toStdString());
    return false;
}

} // namespace

QString LUNLoginItems::loginItemsFileListRef()
{
    return tw::XdgAutostartLoginItemService::autostartDirectory();
}

std::optional<QList<LUNLoginItemEntry>> LUNLoginItems::loginItemsForFileListRef()
{
    const QString folder = loginItemsFileListRef();
    const QFileInfo info(folder);
    QList<LUNLoginItemEntry> entries;
    if (!info.exists())
        return entries; // an empty list: nothing has been added yet
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return std::nullopt;

    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const tw::DesktopEntry keys = tw::DesktopEntry::read(path).value_or(tw::DesktopEntry());
        if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            continue;
        LUNLoginItemEntry entry;
        entry.entryPath = path;
        entry.displayName = keys.value(QStringLiteral("Name"));
        entry.targetPath = keys.value(kBundlePathKey);
        if (entry.targetPath.isEmpty())
            entry.targetPath = execProgram(keys.value(QStringLiteral("Exec")));
        entry.hidden = keys.value(kHideKey) == QLatin1String("true");
        entries.append(entry);
    }
    return entries;
}

QVariantMap LUNLoginItems::loginItemFromItemRef(const LUNLoginItemEntry &entry)
{
    QVariantMap item;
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
    return indexOfLoginItemWithValue(cleanPath(path), LUNLoginItemsPathKey, *items) != kNotFound;
}

bool LUNLoginItems::itemWithNameInLoginItems(const QString &name)
{
    const auto items = loginItems();
    if (!items || name.isEmpty())
        return false;
    return indexOfLoginItemWithValue(name, LUNLoginItemsNameKey, *items) != kNotFound;
}

void LUNLoginItems::addPathToLoginItems(const QString &path, bool hide)
{
    if (path.isEmpty() || pathInLoginItems(path))
        return;
    const QString target = cleanPath(path);
    const QString folder = loginItemsFileListRef();
    if (!QDir().mkpath(folder)) {
        spdlog::warn("Login items: cannot create '{}'", folder.toStdString());
        return;
    }
    const QString displayName = QFileInfo(target).fileName();
    const tw::DesktopEntry item =
        tw::XdgAutostartLoginItemService::autostartEntry(displayName, execLineForPath(target), target, hide);
    const QString entryPath = freeEntryPath(folder, displayName);
    if (!item.write(entryPath))
        spdlog::warn("Login items: cannot write '{}'", entryPath.toStdString());
}

void LUNLoginItems::removePathFromLoginItems(const QString &path)
{
    if (path.isEmpty())
        return;
    const auto entries = loginItemsForFileListRef();
    if (!entries)
        return;
    const QString target = cleanPath(path);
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
        if (!entry.displayName.isEmpty() && withoutExtension(entry.displayName) == name)
            removeEntry(entry);
    }
}
