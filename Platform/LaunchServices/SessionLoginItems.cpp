#include "Platform/LaunchServices/SessionLoginItems.h"

#include "Platform/LaunchServices/MimeApplications.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/ApplicationFacts.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/LoginItems.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/Trash.h"
#include "Platform/LaunchServices/UserFiles.h"
#include "Platform/LaunchServices/WorkspaceLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <spdlog/spdlog.h>

namespace tw {
namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");

// The entry that stands for an item: the user's own file, else the first
// system folder's (a user file of the same name overrides it, as at login).
QString effectiveEntryPath(const QString &item)
{
    if (!SessionLoginItems::isValidItem(item))
        return {};
    const QString user = SessionLoginItems::directory() + QLatin1Char('/') + item;
    if (QFileInfo::exists(user))
        return user;
    const QString system = SessionLoginItems::systemEntryPath(item);
    return system.isEmpty() ? user : system;
}

std::optional<DesktopEntry> readItem(const QString &item)
{
    const QString path = effectiveEntryPath(item);
    if (path.isEmpty())
        return std::nullopt;
    return DesktopEntry::read(path);
}

bool isSwitchedOff(const QString &entryPath)
{
    const auto entry = DesktopEntry::read(entryPath);
    return entry && entry->value(QStringLiteral("Hidden")) == QLatin1String("true");
}

// The program an Exec value starts, its quoting removed; empty when the line
// cannot be split.
QString execProgram(const QString &exec)
{
    const auto arguments = DesktopEntry::splitExec(exec);
    if (!arguments || arguments->isEmpty())
        return {};
    QString program = arguments->first();
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The Exec line that starts a target: a bundle's executable, an executable
// file itself, anything else through the desktop's opener.
QString execLineForPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        const Bundle bundle(path);
        if (!bundle.executablePath().isEmpty())
            return DesktopEntry::quoteExecArgument(bundle.executablePath());
    }
    if (info.isFile() && info.isExecutable())
        return DesktopEntry::quoteExecArgument(path);
    return QStringLiteral("xdg-open ") + DesktopEntry::quoteExecArgument(path);
}

// The autostart entry of a target. A desktop entry starts its own program:
// its Exec as for a start with no files (every field code expanded, each
// argument quoted), with its TryExec, Icon, Path and Terminal; nullopt when
// it names no program.
std::optional<DesktopEntry> autostartEntryForTarget(const QString &target, const QString &displayName)
{
    if (!target.endsWith(kDesktopSuffix) || !QFileInfo(target).isFile())
        return XdgAutostartLoginItemService::autostartEntry(displayName, execLineForPath(target), target, false);
    const auto source = DesktopEntry::read(target);
    const QHash<QString, QString> keys = source ? source->group() : QHash<QString, QString>();
    const QStringList arguments =
        WorkspaceLinux::expandExec(keys.value(QStringLiteral("Exec")), std::nullopt, keys, target);
    if (arguments.isEmpty()) {
        spdlog::warn("Login items: '{}' names no program to start", target.toStdString());
        return std::nullopt;
    }
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(DesktopEntry::quoteExecArgument(argument));
    DesktopEntry entry =
        XdgAutostartLoginItemService::autostartEntry(displayName, quoted.join(QLatin1Char(' ')), target, false);
    for (const QString &key : {QStringLiteral("TryExec"), QStringLiteral("Icon"), QStringLiteral("Path")}) {
        if (!keys.value(key).isEmpty())
            entry.setValue(key, keys.value(key));
    }
    if (keys.value(QStringLiteral("Terminal")) == QLatin1String("true"))
        entry.setValue(QStringLiteral("Terminal"), QStringLiteral("true"));
    return entry;
}

// An entry file name that no entry uses yet, made of the target's identity
// (a bundle identifier, a desktop entry's own name), so that the stored file
// says what it starts: "com.example.Editor.desktop".
QString freeItemName(const QString &folder, const QString &identity)
{
    QString stem = identity;
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("-"));
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')))
        stem.prepend(QStringLiteral("item"));
    QString candidate = stem + kDesktopSuffix;
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + candidate); ++n)
        candidate = stem + QLatin1Char('-') + QString::number(n) + kDesktopSuffix;
    return candidate;
}

QStringList readOrder()
{
    const QString path = SessionLoginItems::orderFilePath();
    if (!QFileInfo::exists(path))
        return {};
    const QVariant plist = readPropertyListFile(path);
    QStringList order;
    for (const QVariant &name : plist.toList()) {
        if (name.typeId() == QMetaType::QString && SessionLoginItems::isValidItem(name.toString()))
            order.append(name.toString());
    }
    return order;
}

} // namespace

SessionLoginItems::SessionLoginItems(QObject *parent)
    : QObject(parent)
{
}

SessionLoginItems::~SessionLoginItems() = default;

std::unique_ptr<SessionLoginItems> SessionLoginItems::create(QObject *parent)
{
    const QFileInfo info(directory());
    if (info.exists() && (!info.isDir() || !info.isReadable() || !info.isExecutable())) {
        spdlog::warn("Login items: '{}' is not a usable folder", directory().toStdString());
        return nullptr;
    }
    return std::unique_ptr<SessionLoginItems>(new SessionLoginItems(parent));
}

QList<XdgHandlerStore::ListChange> SessionLoginItems::forgetHideFlags(const QString &goingWhole, bool write,
                                                                     QList<XdgHandlerStore::ListChange> &refused)
{
    QList<XdgHandlerStore::ListChange> made;
    const QDir folder(directory());
    const QString whole = goingWhole.isEmpty() ? QString() : QDir::cleanPath(goingWhole);
    for (const QString &name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        XdgHandlerStore::ListChange change;
        change.list = folder.filePath(name);
        auto entry = DesktopEntry::read(change.list);
        if (!entry || !entry->keys().contains(kHideKey))
            continue;
        const QString standsFor = QDir::cleanPath(entry->value(kBundlePathKey));
        if (!whole.isEmpty() && (standsFor == whole || standsFor.startsWith(whole + QLatin1Char('/'))))
            continue;
        change.before = entry->toData();
        change.lines.append({DesktopEntry::kMainGroup, kHideKey, entry->value(kHideKey), QString()});
        entry->removeValue(kHideKey);
        change.after = entry->toData();
        if (!write) {
            const UserFileAccess access = userFileAccess(change.list);
            if (access.state != UserFileAccess::Own) {
                change.refused = access.reason;
                refused.append(change);
            } else {
                made.append(change);
            }
            continue;
        }
        UserFileChange written;
        if (writeUserFile(change.list, change.after, written)) {
            made.append(change);
            continue;
        }
        spdlog::warn("Login items: cannot change '{}': {}", change.list.toStdString(), written.reason.toStdString());
        change.refused = written.reason;
        refused.append(change);
    }
    return made;
}

QString SessionLoginItems::directory()
{
    return XdgAutostartLoginItemService::autostartDirectory();
}

QString SessionLoginItems::orderFilePath()
{
    return userLibraryPath(QStringLiteral("Preferences/") + kOrderFileName);
}

bool SessionLoginItems::isValidItem(const QString &item)
{
    return item.endsWith(kDesktopSuffix) && item.size() > kDesktopSuffix.size() && !item.contains(QLatin1Char('/'))
        && !item.startsWith(QLatin1Char('.')) && !item.contains(QLatin1Char('\n'));
}

QStringList SessionLoginItems::systemDirectories()
{
    QStringList folders;
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    for (const QString &dir : (dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/autostart"));
    }
    return folders;
}

QString SessionLoginItems::systemEntryPath(const QString &item)
{
    if (!isValidItem(item))
        return {};
    for (const QString &folder : systemDirectories()) {
        const QString path = folder + QLatin1Char('/') + item;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool SessionLoginItems::isSystemItem(const QString &item) const
{
    return !systemEntryPath(item).isEmpty();
}

QStringList SessionLoginItems::snapshot() const
{
    // Every entry name of the user's folder and of the system folders, each
    // once; the entry that stands for it decides whether it is switched off.
    QStringList names;
    QSet<QString> known;
    const auto collect = [&](const QString &folder, bool skipUndisplayed) {
        const QDir dir(folder);
        if (!dir.exists())
            return;
        for (const QString &name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (!isValidItem(name) || known.contains(name))
                continue;
            known.insert(name);
            // System entries the desktop's own settings do not show either.
            if (skipUndisplayed && !QFileInfo::exists(directory() + QLatin1Char('/') + name)) {
                const auto entry = DesktopEntry::read(dir.filePath(name));
                if (entry && entry->value(QStringLiteral("NoDisplay")) == QLatin1String("true"))
                    continue;
            }
            names.append(name);
        }
    };
    collect(directory(), false);
    for (const QString &folder : systemDirectories())
        collect(folder, true);
    std::sort(names.begin(), names.end());

    QStringList present;
    for (const QString &name : std::as_const(names)) {
        if (!isSwitchedOff(effectiveEntryPath(name)))
            present.append(name);
    }
    const QSet<QString> presentSet(present.cbegin(), present.cend());
    QStringList items;
    QSet<QString> seen;
    for (const QString &name : readOrder()) {
        if (presentSet.contains(name) && !seen.contains(name)) {
            items.append(name);
            seen.insert(name);
        }
    }
    for (const QString &name : std::as_const(present)) {
        if (!seen.contains(name))
            items.append(name);
    }
    return items;
}

QString SessionLoginItems::entryPath(const QString &item) const
{
    return effectiveEntryPath(item);
}

QString SessionLoginItems::displayName(const QString &item) const
{
    const auto entry = readItem(item);
    const QString name = entry ? entry->value(QStringLiteral("Name")) : QString();
    return name.isEmpty() ? item : name;
}

QString SessionLoginItems::targetPath(const QString &item) const
{
    const auto entry = readItem(item);
    if (!entry)
        return {};
    QString target = entry->value(kBundlePathKey);
    if (target.isEmpty()) {
        target = execProgram(entry->value(QStringLiteral("Exec")));
        if (!target.isEmpty() && !target.contains(QLatin1Char('/'))) {
            const QString found = QStandardPaths::findExecutable(target);
            return found.isEmpty() ? target : found;
        }
    }
    return target.isEmpty() ? QString() : QDir::cleanPath(expandTilde(target));
}

std::optional<QString> SessionLoginItems::resolve(const QString &item) const
{
    const QString target = targetPath(item);
    if (!QDir::isAbsolutePath(target))
        return std::nullopt;
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return target;
}

QString SessionLoginItems::iconName(const QString &item) const
{
    const auto entry = readItem(item);
    if (!entry)
        return kGenericIcon;
    const QString bundlePath = entry->value(kBundlePathKey);
    if (!bundlePath.isEmpty()) {
        const QString icon = applicationIconName(QDir::cleanPath(expandTilde(bundlePath)));
        if (!icon.isEmpty())
            return icon;
    }
    const QString icon = entry->value(QStringLiteral("Icon"));
    return icon.isEmpty() ? kGenericIcon : icon;
}

bool SessionLoginItems::isHidden(const QString &item) const
{
    const auto entry = readItem(item);
    return entry && entry->value(kHideKey) == QLatin1String("true");
}

bool SessionLoginItems::setHidden(const QString &item, bool hidden, UserFileChange *change)
{
    UserFileChange local;
    UserFileChange &made = change ? *change : local;
    auto entry = readItem(item);
    if (!entry) {
        spdlog::warn("Login items: cannot read '{}'", item.toStdString());
        made.reason = QStringLiteral("The entry of “%1” cannot be read.").arg(item);
        return false;
    }
    entry->setValue(kHideKey, hidden ? QStringLiteral("true") : QStringLiteral("false"));
    // The user's entry is changed in that one line; a system entry through a
    // new user's copy of it.
    if (!writeUserEntry(item, *entry, made)) {
        spdlog::warn("Login items: cannot write '{}'", item.toStdString());
        return false;
    }
    return true;
}

QString SessionLoginItems::notStartedReason(const QString &item) const
{
    const auto entry = readItem(item);
    if (!entry)
        return {};
    // The session loads an entry with GLib's reader, which refuses one whose
    // file, TryExec or Exec program it cannot find or read.
    const QString cannot = MimeApplications::whyEntryCannotStart(*entry);
    if (!cannot.isEmpty())
        return cannot;
    const auto list = [&entry](const QString &key) {
        QStringList names;
        for (const QString &name : entry->value(key).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!name.trimmed().isEmpty())
                names.append(name.trimmed());
        }
        return names;
    };
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList only = list(QStringLiteral("OnlyShowIn"));
    if (!only.isEmpty()
        && std::none_of(desktops.cbegin(), desktops.cend(), [&only](const QString &desktop) { return only.contains(desktop); }))
        return QStringLiteral("only in %1").arg(only.join(QStringLiteral(", ")));
    const QStringList notIn = list(QStringLiteral("NotShowIn"));
    for (const QString &desktop : desktops) {
        if (notIn.contains(desktop))
            return QStringLiteral("not in %1").arg(desktop);
    }
    if (entry->value(QStringLiteral("X-GNOME-Autostart-enabled")).trimmed() == QLatin1String("false"))
        return QStringLiteral("switched off by its own setting");
    return {};
}

std::optional<QString> SessionLoginItems::insertURL(const QString &path, const QString &displayName,
                                                    const QString &after)
{
    const QString target = QDir::cleanPath(path);
    // A system entry is its own item: switched back on, never copied.
    const QString systemItem = QFileInfo(target).fileName();
    if (isValidItem(systemItem) && systemEntryPath(systemItem) == target) {
        if (!switchOnSystemItem(systemItem))
            return std::nullopt;
        QStringList order = snapshot();
        order.removeAll(systemItem);
        const qsizetype afterIndex = after.isEmpty() ? -1 : order.indexOf(after);
        order.insert(afterIndex + 1, systemItem);
        writeOrder(order);
        return systemItem;
    }
    const std::optional<DesktopEntry> entry = autostartEntryForTarget(target, displayName);
    if (!entry)
        return std::nullopt;
    const QString folder = directory();
    if (!QDir().mkpath(folder)) {
        spdlog::warn("Login items: cannot create '{}'", folder.toStdString());
        return std::nullopt;
    }
    const QByteArray text = entry->toText().toUtf8();

    // A fresh file only, in the user's own folder: an entry of the same name
    // is never replaced.
    QString item;
    for (int attempt = 0; attempt < 100 && item.isEmpty(); ++attempt) {
        const QString candidate = freeItemName(folder, applicationIdentity(target));
        const QString file = folder + QLatin1Char('/') + candidate;
        QString reason;
        if (!createUserFile(file, text, &reason)) {
            if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
                continue; // taken meanwhile
            spdlog::warn("Login items: cannot write '{}': {}", file.toStdString(), reason.toStdString());
            return std::nullopt;
        }
        item = candidate;
    }
    if (item.isEmpty())
        return std::nullopt;

    QStringList order = snapshot();
    order.removeAll(item);
    const qsizetype afterIndex = after.isEmpty() ? -1 : order.indexOf(after);
    order.insert(afterIndex + 1, item);
    writeOrder(order);
    return item;
}

bool SessionLoginItems::writeUserEntry(const QString &item, const DesktopEntry &entry, UserFileChange &change) const
{
    if (!QDir().mkpath(directory())) {
        change.reason = QStringLiteral("The folder “%1” couldn't be created.").arg(directory());
        return false;
    }
    // Over the user's own entry (through its link, when it leads to the
    // user's own file), else as a new file only: what appeared there
    // meanwhile is not written over.
    const bool written = writeUserFile(directory() + QLatin1Char('/') + item, entry.toData(), change);
    if (!written)
        spdlog::warn("Login items: {}", change.reason.toStdString());
    return written;
}

// A system entry cannot be deleted: the user's entry of the same name
// overrides it with Hidden=true, keeping the rest of what stood for it (the
// user's override, line for line, else the system's entry). A user's
// override goes to the Trash first, so the one that started the item can be
// put back; one that is a link to the user's own file stays, and that file
// gets the line. A link that leads elsewhere is never written through: where
// allowed, the user's own override takes its place, with every line of what
// it led to.
bool SessionLoginItems::switchOffSystemItem(const QString &item, UserFileChange &change)
{
    const QString user = directory() + QLatin1Char('/') + item;
    const QFileInfo userInfo(user);
    const UserFileAccess access = userFileAccess(user);
    if (access.state == UserFileAccess::Refused) {
        change.reason = access.reason;
        return false;
    }
    if (userInfo.isSymLink() && access.state == UserFileAccess::LinkElsewhere) {
        std::optional<DesktopEntry> base = DesktopEntry::read(user);
        if (!base)
            base = DesktopEntry::read(systemEntryPath(item));
        if (!base)
            base = DesktopEntry();
        base->setValue(QStringLiteral("Hidden"), QStringLiteral("true"));
        if (writeUserFile(user, base->toData(), change))
            return true;
        spdlog::warn("Login items: cannot switch off '{}': {}", item.toStdString(), change.reason.toStdString());
        return false;
    }
    if (userInfo.isSymLink()) {
        auto linked = DesktopEntry::read(user);
        if (linked) {
            linked->setValue(QStringLiteral("Hidden"), QStringLiteral("true"));
            if (writeUserFile(user, linked->toData(), change))
                return true;
            spdlog::warn("Login items: cannot switch off '{}': {}", item.toStdString(), change.reason.toStdString());
            return false;
        }
    }
    const bool overridden = userInfo.isSymLink() || userInfo.exists();
    std::optional<DesktopEntry> entry = DesktopEntry::read(overridden ? user : systemEntryPath(item));
    if (!entry && overridden)
        entry = DesktopEntry::read(systemEntryPath(item));
    if (!entry)
        entry = DesktopEntry();
    entry->setValue(QStringLiteral("Hidden"), QStringLiteral("true"));
    QFile override(user);
    if (overridden && !override.moveToTrash()) {
        spdlog::warn("Login items: cannot move '{}' to the Trash", user.toStdString());
        change.reason = QStringLiteral("“%1” couldn't be moved to the Trash.").arg(user);
        return false;
    }
    if (!writeUserEntry(item, *entry, change)) {
        spdlog::warn("Login items: cannot switch off '{}'", item.toStdString());
        // The override comes back from the Trash: the item stays as it was.
        const QString trashed = override.fileName();
        if (overridden && QFile::rename(trashed, user))
            removeTrashInfoForEntry(trashed);
        return false;
    }
    return true;
}

// The user's entry that switched a system item off goes where it is a link
// or only what the system's entry says with Hidden=true; else its Hidden
// line is taken out. The system's entry then stands for the item again.
bool SessionLoginItems::switchOnSystemItem(const QString &item)
{
    const QString user = directory() + QLatin1Char('/') + item;
    const QFileInfo userInfo(user);
    if (!userInfo.exists() && !userInfo.isSymLink())
        return true; // the system's entry stands
    if (!isSwitchedOff(user))
        return true; // on already
    if (userInfo.isSymLink() && userFileAccess(user).state != UserFileAccess::Own) {
        if (QFile::remove(user))
            return true;
        spdlog::warn("Login items: cannot remove '{}'", user.toStdString());
        return false;
    }
    auto entry = DesktopEntry::read(user);
    if (!entry)
        return false;
    entry->removeValue(QStringLiteral("Hidden"));
    const auto system = DesktopEntry::read(systemEntryPath(item));
    if (!userInfo.isSymLink() && system && system->toData() == entry->toData()) {
        if (QFile::remove(user))
            return true;
        spdlog::warn("Login items: cannot remove '{}'", user.toStdString());
        return false;
    }
    UserFileChange change;
    if (writeUserFile(user, entry->toData(), change))
        return true;
    spdlog::warn("Login items: cannot switch '{}' on: {}", item.toStdString(), change.reason.toStdString());
    return false;
}

bool SessionLoginItems::remove(const QString &item, UserFileChange *change)
{
    UserFileChange local;
    UserFileChange &made = change ? *change : local;
    if (!isValidItem(item))
        return false;
    if (isSystemItem(item)) {
        if (!switchOffSystemItem(item, made))
            return false;
    } else {
        const QString path = directory() + QLatin1Char('/') + item;
        if (!QFile::remove(path)) {
            spdlog::warn("Login items: cannot remove '{}'", path.toStdString());
            made.reason = QStringLiteral("“%1” couldn't be removed.").arg(path);
            return false;
        }
    }
    dropFromOrder(item);
    return true;
}

bool SessionLoginItems::moveToTrash(const QString &item, UserFileChange *change)
{
    UserFileChange local;
    UserFileChange &made = change ? *change : local;
    if (!isValidItem(item))
        return false;
    if (isSystemItem(item)) {
        if (!switchOffSystemItem(item, made))
            return false;
    } else {
        // The freedesktop trash (files/ with its info/*.trashinfo), so the
        // file manager can put the entry back.
        const QString path = directory() + QLatin1Char('/') + item;
        QFile file(path);
        if (!file.moveToTrash()) {
            spdlog::warn("Login items: cannot move '{}' to the Trash", path.toStdString());
            made.reason = QStringLiteral("“%1” couldn't be moved to the Trash.").arg(path);
            return false;
        }
    }
    dropFromOrder(item);
    return true;
}

void SessionLoginItems::dropFromOrder(const QString &item) const
{
    QStringList order = snapshot();
    order.removeAll(item);
    writeOrder(order);
}

bool SessionLoginItems::writeOrder(const QStringList &order) const
{
    const QString path = orderFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    Error error;
    if (!writePropertyListFile(path, QVariant(order), PropertyListFormat::Xml, &error)) {
        spdlog::warn("Login items: cannot save the order in '{}'", path.toStdString());
        return false;
    }
    return true;
}

void SessionLoginItems::startObserving()
{
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    m_coalesce = new QTimer(this);
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(50);
    connect(m_coalesce, &QTimer::timeout, this, [this] {
        rewatch();
        emit changed();
    });
    const auto changedPath = [this](const QString &) { m_coalesce->start(); };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changedPath);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changedPath);
    rewatch();
}

// Watches the user's folder and the system's, each (while it is missing) on
// its nearest existing parent.
void SessionLoginItems::rewatch()
{
    if (!m_watcher)
        return;
    QStringList targets;
    for (const QString &folder : QStringList{directory()} + systemDirectories()) {
        QString target = folder;
        while (!QFileInfo(target).isDir()) {
            const QString parent = QFileInfo(target).absolutePath();
            if (parent == target)
                break;
            target = parent;
        }
        if (!targets.contains(target))
            targets.append(target);
    }
    QStringList watched = m_watcher->directories();
    const QSet<QString> now(targets.cbegin(), targets.cend());
    const QSet<QString> before(watched.cbegin(), watched.cend());
    if (now == before)
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    m_watcher->addPaths(targets);
}

} // namespace tw
