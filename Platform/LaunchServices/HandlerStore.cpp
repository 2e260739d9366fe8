/*
 * Answers which applications open a file or an extension, and changes that choice by editing the
 * user's mimeapps lists and desktop entries. A query turns its extension or file into MIME types,
 * asks MimeApplications for the matching entries, maps each entry to the bundle it stands for, and
 * falls back on or adds installed bundles that declare the extension. Setting a default runs in a
 * fixed order: choose a list per type, check the lists, find or make the desktop entry, then
 * write. Forgetting desktop ids yields ListChange records, which putBack() later uses to restore
 * the lines. An in-memory store at the end offers the same interface without touching the lists.
 */
#include "Platform/LaunchServices/HandlerStore.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "Platform/LaunchServices/MimeApplications.h"
#include "Platform/LaunchServices/UniformTypes.h"
#include "Platform/LaunchServices/UserFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace tw {
namespace {

const QString kDefaultsGroup = QStringLiteral("Default Applications");
// The entry key that holds a bundle's path. desktopIdForApplication() writes it, and
// applicationForEntry(), entryOpensBundle() and userLaunchers() read it, so another spelling would
// cut entries already on disk off from their bundles.
const QString kBundlePathKey = QStringLiteral("X-Tidewell-BundlePath");

// Guards the slot that holds the shared store, not the calls made on the store itself.
std::mutex g_sharedMutex;
std::shared_ptr<HandlerStore> &sharedSlot()
{
    // Allocated once and not deleted, so no static destructor takes the store away from code that
    // still runs while the process exits.
    static auto *slot = new std::shared_ptr<HandlerStore>();
    return *slot;
}

// Compares with links resolved. canonicalFilePath() is empty for a path that does not exist, so
// without the emptiness check two missing files would count as the same one.
bool isSameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// An id that can stand in a list line: neither ';', which separates ids there, nor '/' matches.
// "org.example.Edit.desktop" passes, "my editor.desktop" does not because of its space.
bool isPlainDesktopId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._+-]*\\.desktop$"));
    return pattern.match(id).hasMatch();
}

// Takes names of the form "text/plain" with a single '/'. It keeps identifiers of another kind,
// such as "public.text", from becoming keys of a mimeapps list; '=' and '[' do not match either,
// as they would change how the line is read.
bool isMimeType(const QString &type)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    return pattern.match(type).hasMatch();
}

// The name becomes part of a file name, so '/' and a leading dot are refused; a dot further in, as
// in "org.example.Edit", is fine.
bool isSafeComponent(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return pattern.match(name).hasMatch() && name != QLatin1String("..");
}

// A document type matches by a listed extension, whatever its case ("TXT" for "txt"), or by a
// content type found in `types`, compared exactly. The info dictionary is whatever the bundle
// holds, so values of an unexpected type are passed over rather than converted.
bool bundleDeclaresExtension(const QVariantMap &info, const QString &extension, const QStringList &types)
{
    const QVariant documentTypes = info.value(QStringLiteral("CFBundleDocumentTypes"));
    if (documentTypes.metaType().id() != QMetaType::QVariantList)
        return false;
    for (const QVariant &element : documentTypes.toList()) {
        if (element.metaType().id() != QMetaType::QVariantMap)
            continue;
        const QVariantMap type = element.toMap();
        const QVariant extensions = type.value(QStringLiteral("CFBundleTypeExtensions"));
        if (extensions.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant &value : extensions.toList())
                if (value.metaType().id() == QMetaType::QString
                    && value.toString().compare(extension, Qt::CaseInsensitive) == 0)
                    return true;
        }
        const QVariant contentTypes = type.value(QStringLiteral("LSItemContentTypes"));
        if (contentTypes.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant &value : contentTypes.toList())
                if (value.metaType().id() == QMetaType::QString && types.contains(value.toString()))
                    return true;
        }
    }
    return false;
}

// The file's MIME type (by name, else by contents) with its aliases.
QStringList mimeTypesOfFile(const QString &path)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(path);
    // An empty result makes the callers skip the MIME rules and go on to the bundles that declare
    // the file's suffix.
    if (!type.isValid())
        return {};
    return QStringList{type.name()} + type.aliases();
}

// The installed bundles that declare the extension, except those listed.
void appendBundlesDeclaring(const QString &extension, QStringList &applications)
{
    // Returns before the scan: no extension means nothing to match, and listing the installed
    // bundles and reading their dictionaries is the costly part.
    if (extension.isEmpty())
        return;
    const QStringList types = UniformTypes::allIdentifiersForExtension(extension);
    const InstalledApplications installed = InstalledApplications::scan();
    for (const QString &bundlePath : installed.bundlePaths()) {
        // applicationForEntry() returns bundle paths in cleaned form too, so the same bundle found
        // both ways compares equal and is listed once.
        const QString path = QDir::cleanPath(bundlePath);
        if (!applications.contains(path) && bundleDeclaresExtension(Bundle(path).infoDictionary(), extension, types))
            applications.append(path);
    }
}

// The first installed bundle that declares the extension, or an empty string.
QString firstBundleDeclaring(const QString &extension)
{
    QStringList bundles;
    appendBundlesDeclaring(extension, bundles);
    // value(0) gives an empty string for an empty list, where first() would need a check before
    // it.
    return bundles.value(0);
}

} // namespace

// Makes the XDG store on first use, unless setShared() has put another one in the slot. The caller
// gets its own reference, so a store it holds stays alive when the slot is given a different one.
std::shared_ptr<HandlerStore> HandlerStore::shared()
{
    std::lock_guard lock(g_sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<XdgHandlerStore>();
    return slot;
}

// Replaces the store for later calls of shared(); those who already hold the old one keep using
// it. A null pointer empties the slot, and the next shared() makes a fresh XDG store.
void HandlerStore::setShared(std::shared_ptr<HandlerStore> store)
{
    std::lock_guard lock(g_sharedMutex);
    sharedSlot() = std::move(store);
}

// Goes by the last suffix alone: "notes.tar.gz" is looked up as "gz", and a file without a suffix
// has no default. The XDG store replaces this with a lookup by the file's MIME type.
QString HandlerStore::defaultApplicationForFile(const QString &path) const
{
    const QString extension = QFileInfo(path).suffix();
    return extension.isEmpty() ? QString() : defaultApplicationForExtension(extension);
}

QStringList HandlerStore::applicationsForFile(const QString &path) const
{
    const QString extension = QFileInfo(path).suffix();
    return extension.isEmpty() ? QStringList() : applicationsForExtension(extension);
}

// Runs the overload that takes a UserFileChange and passes on just its reason, and that only on
// failure. A caller that must tell a refusal from a question about making an own copy needs the
// other overload, since needsOwnCopy is lost here.
bool HandlerStore::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                     QString *reason)
{
    UserFileChange change;
    const bool made = setDefaultApplicationForExtension(extension, applicationPath, change);
    if (!made && reason)
        *reason = change.reason;
    return made;
}

// For stores that keep each extension by itself: a change to one touches no other. The XDG store
// assigns by MIME type and overrides this.
QStringList HandlerStore::extensionsChangedWith(const QString &) const
{
    return {};
}

QString XdgHandlerStore::userMimeAppsList()
{
    return MimeApplications::configHome() + QStringLiteral("/mimeapps.list");
}

QStringList XdgHandlerStore::mimeAppsLists()
{
    return MimeApplications::listFiles();
}

// Keeps the first path of each id, the one from the earliest folder in applicationDirectories().
// first() needs no check, because desktopEntriesWithIds() creates an id's list only when it
// appends a path to it.
QHash<QString, QString> XdgHandlerStore::desktopEntriesById()
{
    QHash<QString, QString> entries;
    const QHash<QString, QStringList> all = desktopEntriesWithIds();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        entries.insert(it.key(), it.value().first());
    return entries;
}

// Collects the paths that provide each id, in the order of the folders, so an id with several
// paths is one that an earlier folder shadows in a later one.
QHash<QString, QStringList> XdgHandlerStore::desktopEntriesWithIds()
{
    QHash<QString, QStringList> entries;
    for (const QString &dir : MimeApplications::applicationDirectories()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(dir).relativeFilePath(path);
            // The desktop id is the path below the folder with '/' turned into '-':
            // "tools/edit.desktop" becomes "tools-edit.desktop". A file directly in the folder
            // with that very name shares the id.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            entries[id].append(path);
        }
    }
    return entries;
}

// Gives the bundle an entry stands for, else the entry's own path, so callers get either a bundle
// folder or a .desktop file. The bundle key is tried first, then the program in Exec; an entry
// that cannot be read is returned as it came.
QString XdgHandlerStore::applicationForEntry(const QString &entryPath)
{
    const auto entry = DesktopEntry::read(entryPath);
    if (!entry)
        return entryPath;
    const QString bundle = entry->value(kBundlePathKey);
    if (!bundle.isEmpty() && QFileInfo(bundle).isDir())
        return QDir::cleanPath(bundle);
    // An entry whose Exec starts a bundle's executable stands for the bundle.
    const auto words = DesktopEntry::splitExec(entry->value(QStringLiteral("Exec")));
    // Exec is consulted only when the entry has no bundle key: a key whose folder is gone leaves
    // the entry standing for itself. The program must be an absolute path, since a bare name says
    // nothing about a bundle.
    if (bundle.isEmpty() && words && !words->isEmpty() && QDir::isAbsolutePath(words->first())) {
        const QString program = QDir::cleanPath(words->first());
        // The last match picks the innermost bundle when one lies inside another. For
        // "/opt/Edit.app/Contents/MacOS/Edit" the match is at 9, and the first 9 + 4 = 13
        // characters are "/opt/Edit.app".
        const qsizetype at = program.lastIndexOf(QLatin1String(".app/Contents/MacOS/"));
        if (at > 0) {
            const QString candidate = program.first(at + 4);
            // The program has to be the bundle's main executable. An entry that starts some other
            // tool in the same folder does something else than open the bundle, so it stays an
            // entry.
            if (isSameFile(Bundle(candidate).executablePath(), program))
                return candidate;
        }
    }
    return entryPath;
}

// Empty when there are no types or the rules name no entry; otherwise the entry is mapped to its
// bundle where it has one.
QString XdgHandlerStore::defaultApplicationForMimeTypes(const QStringList &mimeTypes) const
{
    if (mimeTypes.isEmpty())
        return {};
    const QString entry = MimeApplications().defaultEntry(mimeTypes);
    return entry.isEmpty() ? QString() : applicationForEntry(entry);
}

QStringList XdgHandlerStore::applicationsForMimeTypes(const QStringList &mimeTypes) const
{
    if (mimeTypes.isEmpty())
        return {};
    QStringList applications;
    for (const QString &entry : MimeApplications().entries(mimeTypes)) {
        const QString application = applicationForEntry(entry);
        // Several entries can lead to one bundle, such as a system entry and one made here. The
        // first place it appears in is kept, so the order of the rules survives.
        if (!applications.contains(application))
            applications.append(application);
    }
    return applications;
}

// What the desktop opens the extension's files with: none where the rules
// name none, also when a bundle declares the extension (the desktop knows
// nothing of bundles; they are candidates).
QString XdgHandlerStore::defaultApplicationForExtension(const QString &extension) const
{
    return defaultApplicationForMimeTypes(UniformTypes::mimeTypesForExtension(extension));
}

QStringList XdgHandlerStore::applicationsForExtension(const QString &extension) const
{
    QStringList applications = applicationsForMimeTypes(UniformTypes::mimeTypesForExtension(extension));
    // Appended after the entries from the MIME rules, so those stay in front and a bundle already
    // found through its entry is not repeated.
    appendBundlesDeclaring(extension, applications);
    return applications;
}

// A file Tidewell opens: where the MIME rules name no application, a bundle
// that declares its extension opens it.
QString XdgHandlerStore::defaultApplicationForFile(const QString &path) const
{
    const QString found = defaultApplicationForMimeTypes(mimeTypesOfFile(path));
    // The bundle scan runs only when the rules gave nothing. A file without a suffix can still be
    // matched by its contents above, but finds no bundle here.
    return found.isEmpty() ? firstBundleDeclaring(QFileInfo(path).suffix()) : found;
}

QStringList XdgHandlerStore::applicationsForFile(const QString &path) const
{
    QStringList applications = applicationsForMimeTypes(mimeTypesOfFile(path));
    appendBundlesDeclaring(QFileInfo(path).suffix(), applications);
    return applications;
}

namespace {

// Lets methods report a reason without asking each time whether the caller wants one; null is
// allowed.
void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

// Whether an entry already opens the bundle: it stands for the bundle, or its
// Exec starts the bundle's executable.
bool entryOpensBundle(const DesktopEntry &entry, const QString &bundlePath, const QString &executable)
{
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    const QString standsFor = entry.value(kBundlePathKey);
    // Where the entry names a bundle, that alone decides and Exec is not looked at.
    if (!standsFor.isEmpty())
        return isSameFile(standsFor, bundlePath);
    const auto words = DesktopEntry::splitExec(entry.value(QStringLiteral("Exec")));
    // A bare program name would be resolved against the current folder by QFileInfo and could
    // match a file there by accident, so the word must contain a '/'.
    return words && !words->isEmpty() && words->first().contains(QLatin1Char('/'))
        && isSameFile(words->first(), executable);
}

// The id of the first entry that stands for its id (the first folder's) and
// already opens the bundle; empty when none does.
QString entryOpeningBundle(const QString &bundlePath, const QString &executable)
{
    QSet<QString> seen;
    for (const QString &dir : MimeApplications::applicationDirectories()) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList found;
        while (it.hasNext())
            found.append(it.next());
        // QDirIterator promises no order. Sorting makes the same entry win on each run when
        // several open the bundle.
        found.sort();
        for (const QString &path : std::as_const(found)) {
            QString id = QDir(dir).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked as seen before the entry is read: one that is hidden, unreadable or for
            // something else still shadows the same id in later folders. Returning such an id from
            // a later folder would name an entry the desktop does not use.
            seen.insert(id);
            const auto entry = DesktopEntry::read(path);
            if (entry && isPlainDesktopId(id) && entryOpensBundle(*entry, bundlePath, executable))
                return id;
        }
    }
    return {};
}

} // namespace

QString XdgHandlerStore::desktopIdForApplication(const QString &applicationPath, QString *reason)
{
    return desktopIdForApplication(applicationPath, reason, nullptr);
}

// Returns the id to write into a list for a .desktop file or a bundle. A bundle gets the id of an
// entry that opens it already, or else of a new entry in the user's folder. `made` is set only
// when a file was created, which lets the caller remove it if the rest of its change fails.
QString XdgHandlerStore::desktopIdForApplication(const QString &applicationPath, QString *reason, QString *made)
{
    const QFileInfo info(applicationPath);
    if (applicationPath.endsWith(QStringLiteral(".desktop"))) {
        // A hidden entry is one the user or the system deleted: it opens nothing.
        const auto entry = DesktopEntry::read(applicationPath);
        if (entry && entry->value(QStringLiteral("Hidden")) == QLatin1String("true")) {
            setReason(reason, QStringLiteral("\"%1\" is switched off on this system (Hidden=true): it opens nothing.")
                                  .arg(info.fileName()));
            return {};
        }
        for (const QString &dir : MimeApplications::applicationDirectories()) {
            // A path outside the folder comes back starting with "..", or absolute when no
            // relative path exists, and the next folder is tried.
            const QString relative = QDir(dir).relativeFilePath(info.absoluteFilePath());
            if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
                continue;
            QString id = relative;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (isPlainDesktopId(id))
                return id;
            // The first folder that holds the file settles its id. If that id is not plain the
            // search ends and the method reports failure.
            break;
        }
        setReason(reason, QStringLiteral("\"%1\" is not an application entry of this system.").arg(applicationPath));
        return {};
    }
    const Bundle bundle(applicationPath);
    const QString identifier = bundle.bundleIdentifier();
    if (identifier.isEmpty() || !isSafeComponent(identifier)) {
        spdlog::warn("Default applications: '{}' has no usable bundle identifier", applicationPath.toStdString());
        setReason(reason, QStringLiteral("\"%1\" has no usable bundle identifier.").arg(info.fileName()));
        return {};
    }
    const QString executable = bundle.executablePath();
    if (executable.isEmpty()) {
        spdlog::warn("Default applications: '{}' has no executable", applicationPath.toStdString());
        setReason(reason, QStringLiteral("\"%1\" has no program to start.").arg(info.fileName()));
        return {};
    }
    // Stored in the entry and compared with other entries, so it must not depend on the current
    // folder or on a trailing '/'.
    const QString bundlePath = QDir::cleanPath(info.absoluteFilePath());
    // An entry that opens the bundle already, the user's or the system's, is
    // used as it is.
    const QString existing = entryOpeningBundle(bundlePath, executable);
    if (!existing.isEmpty())
        return existing;

    // Else an entry of our own, under an id no other entry has: writing an
    // id that stands anywhere would replace or shadow someone else's entry.
    QString name = bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString();
    // Without a CFBundleName the folder's name minus its last suffix serves: "My.Edit.app" gives
    // "My.Edit".
    if (name.isEmpty())
        name = info.completeBaseName();
    DesktopEntry entry;
    entry.setValue(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.setValue(QStringLiteral("Name"), name);
    // Keeps the entry out of application menus while the desktop can still use it as a handler.
    entry.setValue(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    // The quoting doubles each '%' in the path, so the field code is added after it and stays a
    // field code; %F passes the files to open as separate arguments.
    entry.setValue(QStringLiteral("Exec"), DesktopEntry::quoteExecArgument(executable) + QStringLiteral(" %F"));
    entry.setValue(kBundlePathKey, bundlePath);
    // Marks the entry as made here. ownEntries() looks for this key besides the file name.
    entry.setValue(kOwnEntryKey, QStringLiteral("true"));
    const QString folder = MimeApplications::dataHome() + QStringLiteral("/applications");
    if (!QDir().mkpath(folder)) {
        setReason(reason, QStringLiteral("The folder \"%1\" couldn't be created.").arg(folder));
        return {};
    }
    // Covers the system's folders as well as the user's, since an id used there would be shadowed
    // by a file of the same name here.
    const QHash<QString, QString> taken = desktopEntriesById();
    QString why;
    // The first try has no number: "tidewell-org.example.Edit.desktop", then
    // "tidewell-org.example.Edit-2.desktop" and so on up to 100. An id taken in any application
    // folder is passed over.
    for (int number = 1; number <= 100; ++number) {
        const QString id = QStringLiteral("tidewell-") + identifier
            + (number > 1 ? QLatin1Char('-') + QString::number(number) : QString()) + QStringLiteral(".desktop");
        if (!isPlainDesktopId(id))
            break;
        if (taken.contains(id))
            continue;
        // New only, and only in the user's own folder.
        const QString path = folder + QLatin1Char('/') + id;
        if (createUserFile(path, entry.toData(), &why)) {
            if (made)
                *made = path;
            return id;
        }
        // Tells a name that is occupied from a folder that cannot be written. exists() follows
        // links and is false for a dangling one, hence the separate link check. If something
        // stands there the next number is tried; otherwise more numbers would fail the same way.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            break; // not taken meanwhile: the folder refuses it
    }
    spdlog::warn("Default applications: cannot make an entry for '{}': {}", identifier.toStdString(), why.toStdString());
    // `why` is still empty when no creation was tried, because the ids were all taken or not
    // plain, so a general sentence stands in.
    setReason(reason, why.isEmpty() ? QStringLiteral("No application entry could be made for \"%1\".").arg(info.fileName()) : why);
    return {};
}

namespace {

// Whether a list names a default for the type, by its name or an alias.
bool namesDefault(const DesktopEntry &list, const QString &mimeType)
{
    const QHash<QString, QString> defaults = list.group(kDefaultsGroup);
    for (const QString &name : MimeApplications::namesOfType(mimeType)) {
        // A line with an empty value names no application and does not make this list the one that
        // decides.
        if (!defaults.value(name).trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace

// Chooses and checks the target lists first, then finds or makes the desktop entry, and writes
// last, so a refusal by the checks leaves neither a new entry nor a changed list. In `change`,
// ownCopyAllowed is the caller's answer and is only read here; needsOwnCopy and reason are
// results.
bool XdgHandlerStore::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                        UserFileChange &change)
{
    // The caller may pass the same record again after allowing an own copy, so results of the
    // earlier try are cleared.
    change.needsOwnCopy = false;
    change.reason.clear();
    QStringList mimeTypes;
    for (const QString &type : UniformTypes::mimeTypesForExtension(extension))
        if (isMimeType(type))
            mimeTypes.append(type);
    if (mimeTypes.isEmpty() || applicationPath.isEmpty()) {
        change.reason = QStringLiteral("Files of the type \"%1\" have no type this system can assign.").arg(extension);
        return false;
    }

    // Each type's line goes where it takes effect: into the first of the
    // user's lists that names a default for it (the desktop's own lists are
    // read first), else into mimeapps.list.
    const QString plainList = userMimeAppsList();
    const QStringList userLists = MimeApplications::userListFiles();
    // Each list is read once and kept, so choosing, checking and writing work on the same
    // contents. A path that is not a regular file is kept as nullopt.
    QHash<QString, std::optional<DesktopEntry>> read;
    const auto contents = [&read](const QString &path) -> const std::optional<DesktopEntry> & {
        if (!read.contains(path)) {
            const QFileInfo info(path);
            read.insert(path, info.isFile() ? DesktopEntry::read(path) : std::nullopt);
        }
        // The reference points into the hash and holds only until a call for another path inserts
        // a new element; use it at once or copy it.
        return read[path];
    };
    QStringList targets;
    QHash<QString, QStringList> typesOf;
    for (const QString &type : std::as_const(mimeTypes)) {
        QString target = plainList;
        for (const QString &list : userLists) {
            // A list that GLib ignores as a whole cannot decide anything, so it is passed over
            // even if it names a default. mimeapps.list needs no test here, being the target when
            // no other list is found.
            if (list != plainList && contents(list) && contents(list)->glibRefusedLine() == 0
                && namesDefault(*contents(list), type)) {
                target = list;
                break;
            }
        }
        if (!targets.contains(target))
            targets.append(target);
        // One extension can have types in different lists: if a desktop's own list names a default
        // for the first type and not for the second, the first goes there and the second into
        // mimeapps.list.
        typesOf[target].append(type);
    }

    // Every list is checked before anything is written (in the user's
    // configuration folder, made when missing).
    QDir().mkpath(QFileInfo(plainList).absolutePath());
    // Links are gathered instead of ending the loop, so the caller can ask once about all of them.
    // A list that is refused or unreadable still ends the method at once, whatever was gathered.
    QStringList links;
    for (const QString &list : std::as_const(targets)) {
        const UserFileAccess access = userFileAccess(list);
        // Explains to the user why a list other than mimeapps.list is involved; it is put before
        // the reason that list gives.
        const QString decides = list == plainList
            ? QString()
            : QStringLiteral("\"%1\" decides which application opens these files here (it is read before "
                             "\"mimeapps.list\"). ")
                  .arg(list);
        if (access.state == UserFileAccess::Refused) {
            spdlog::warn("Default applications: '{}' cannot be changed", list.toStdString());
            change.reason = decides + access.reason;
            return false;
        }
        // A line written into a list the desktop does not read would change
        // nothing.
        if (contents(list) && contents(list)->glibRefusedLine() != 0) {
            change.reason = contents(list)->glibRefusal(list);
            return false;
        }
        if (access.state == UserFileAccess::LinkElsewhere) {
            if (!change.ownCopyAllowed)
                links.append(decides + access.reason);
            continue;
        }
        // An existing list that cannot be read must stop here: the write below starts from an
        // empty entry when there are no contents, and would replace the user's lines.
        if (access.state == UserFileAccess::Own && !contents(list)) {
            spdlog::warn("Default applications: cannot read '{}'", list.toStdString());
            change.reason = QStringLiteral("The file \"%1\" couldn't be read.").arg(list);
            return false;
        }
    }
    // Not a final refusal: the caller can set ownCopyAllowed and call again, and the links are
    // then let through.
    if (!links.isEmpty()) {
        change.needsOwnCopy = true;
        change.reason = links.join(QLatin1Char(' '));
        return false;
    }

    QString made;
    // Called only after the checks, since it may create a file. It fills in the reason itself when
    // it fails.
    const QString id = desktopIdForApplication(applicationPath, &change.reason, &made);
    if (id.isEmpty())
        return false;
    for (const QString &target : std::as_const(targets)) {
        // Works on a copy of the contents read above; a list that does not exist yet starts empty
        // and gets its group with the first line.
        DesktopEntry list = contents(target).value_or(DesktopEntry());
        for (const QString &type : typesOf.value(target))
            list.setValue(type, id + QLatin1Char(';'), kDefaultsGroup);
        if (!writeUserFile(target, list.toData(), change)) {
            spdlog::warn("Default applications: cannot write '{}'", target.toStdString());
            // `made` is empty when an existing entry was used, so an entry that belongs to the
            // user or the system is not deleted here.
            if (!made.isEmpty())
                QFile::remove(made); // the entry made for this change alone
            return false;
        }
    }
    return true;
}

// Defaults belong to MIME types, so a new default for one extension also applies to the other
// suffixes of its types. For "jpg" the type image/jpeg also has "jpeg", which is returned, while
// "jpg" itself is left out. Callers can use this to tell the user what else changes.
QStringList XdgHandlerStore::extensionsChangedWith(const QString &extension) const
{
    const QMimeDatabase db;
    QStringList others;
    for (const QString &type : UniformTypes::mimeTypesForExtension(extension)) {
        if (!isMimeType(type))
            continue;
        for (const QString &suffix : db.mimeTypeForName(type).suffixes()) {
            if (suffix.compare(extension, Qt::CaseInsensitive) != 0 && !others.contains(suffix))
                others.append(suffix);
        }
    }
    return others;
}

// True when the launcher names the bundle or starts a program inside it. Paths are compared as
// text first, which still works after the bundle has been deleted, and then with links resolved.
bool XdgHandlerStore::Launcher::startsFrom(const QString &bundlePath) const
{
    const QString bundle = QDir::cleanPath(bundlePath);
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    if (!standsFor.isEmpty() && (standsFor == bundle || (!canonical.isEmpty() && isSameFile(standsFor, canonical))))
        return true;
    if (program.isEmpty())
        return false;
    // The added '/' keeps "/opt/Edit.app" from matching a program in "/opt/Edit.app2".
    if (program.startsWith(bundle + QLatin1Char('/')))
        return true;
    const QString programCanonical = QFileInfo(program).canonicalFilePath();
    // For a missing bundle `canonical` is empty and the prefix would be just "/", which each
    // resolved program path starts with; the check prevents that.
    return !canonical.isEmpty() && programCanonical.startsWith(canonical + QLatin1Char('/'));
}

// Lists the user's own entries and autostart entries with what they start. Unreadable files are
// left out. `program` and `standsFor` stay empty unless Exec and the bundle key give absolute
// paths, because startsFrom() compares them as full paths.
QList<XdgHandlerStore::Launcher> XdgHandlerStore::userLaunchers()
{
    QList<Launcher> launchers;
    const QString folder = MimeApplications::dataHome() + QStringLiteral("/applications");
    const QString autostart = MimeApplications::configHome() + QStringLiteral("/autostart");
    QStringList paths;
    for (QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        paths.append(it.next());
    // The session's autostart entries: no desktop id of an application (no
    // list names them), started at login.
    for (QDirIterator it(autostart, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden); it.hasNext();)
        paths.append(it.next());
    for (const QString &path : std::as_const(paths)) {
        Launcher launcher;
        launcher.path = path;
        // Only files below the applications folder get an id; for autostart entries it stays
        // empty.
        if (path.startsWith(folder + QLatin1Char('/')))
            launcher.desktopId = QDir(folder).relativeFilePath(launcher.path).replace(QLatin1Char('/'), QLatin1Char('-'));
        const auto entry = DesktopEntry::read(launcher.path);
        if (!entry)
            continue;
        const auto words = DesktopEntry::splitExec(entry->value(QStringLiteral("Exec")));
        if (words && !words->isEmpty() && QDir::isAbsolutePath(words->first()))
            launcher.program = QDir::cleanPath(words->first());
        const QString standsFor = entry->value(kBundlePathKey);
        if (QDir::isAbsolutePath(standsFor))
            launcher.standsFor = QDir::cleanPath(standsFor);
        launchers.append(launcher);
    }
    // Sorted by path, since the order in which a folder is read is not fixed.
    std::sort(launchers.begin(), launchers.end(),
              [](const Launcher &a, const Launcher &b) { return a.path < b.path; });
    return launchers;
}

namespace {

// The lines of `list` that name any of `ids`, each without them (a line
// left naming none goes).
QList<XdgHandlerStore::ListChange::Line> forgetIn(DesktopEntry &list, const QStringList &ids)
{
    QList<XdgHandlerStore::ListChange::Line> lines;
    // groups(), group() and keys() return copies, so lines can be changed or removed inside the
    // loops without disturbing them.
    for (const QString &group : list.groups()) {
        const QHash<QString, QString> values = list.group(group);
        for (const QString &key : list.keys(group)) {
            const QString before = values.value(key);
            const QStringList named = before.split(QLatin1Char(';'), Qt::SkipEmptyParts);
            QStringList kept;
            for (const QString &id : named) {
                // Spaces around an id are ignored for the comparison, but an id that stays is kept
                // as it was written.
                if (!ids.contains(id.trimmed()))
                    kept.append(id);
            }
            // Nothing was dropped, so setValue() is not called and the line keeps its exact bytes.
            if (kept.size() == named.size())
                continue;
            // Taking "a.desktop" out of "a.desktop;b.desktop;" leaves "b.desktop;". An empty
            // `after` stands for a removed line, and putBack() relies on that meaning.
            const QString after = kept.isEmpty() ? QString() : kept.join(QLatin1Char(';')) + QLatin1Char(';');
            if (after.isEmpty())
                list.removeValue(key, group);
            else
                list.setValue(key, after, group);
            lines.append({group, key, before, after});
        }
    }
    return lines;
}

// Every change forgetting `ids` makes, list by list; written when `write`.
QList<XdgHandlerStore::ListChange> forgetAll(const QStringList &ids, bool write, QList<XdgHandlerStore::ListChange> *notMade)
{
    QList<XdgHandlerStore::ListChange> made;
    for (const QString &path : MimeApplications::userListFiles()) {
        if (!QFileInfo(path).isFile())
            continue;
        auto list = DesktopEntry::read(path);
        if (!list)
            continue;
        XdgHandlerStore::ListChange change;
        change.list = path;
        // Taken before forgetIn() edits the entry; these bytes are what putBack() restores.
        change.before = list->toData();
        change.lines = forgetIn(*list, ids);
        if (change.lines.isEmpty())
            continue;
        change.after = list->toData();
        // A trial run reports lists that cannot be edited too, with `refused` filled in, so the
        // caller can tell the two kinds apart before anything is written.
        if (!write) {
            const UserFileAccess access = userFileAccess(path);
            if (access.state != UserFileAccess::Own)
                change.refused = access.reason;
            made.append(change);
            continue;
        }
        UserFileChange written;
        if (writeUserFile(path, change.after, written)) {
            made.append(change);
            continue;
        }
        spdlog::warn("Default applications: cannot change '{}': {}", path.toStdString(), written.reason.toStdString());
        // A list that fails is noted and the loop goes on, so one file that cannot be written does
        // not keep the ids in the others.
        change.refused = written.reason;
        if (notMade)
            notMade->append(change);
    }
    return made;
}

} // namespace

// The keys of the changed lines, each once, even when a type has lines in several groups.
QStringList XdgHandlerStore::ListChange::types() const
{
    QStringList found;
    for (const Line &line : lines) {
        if (!found.contains(line.key))
            found.append(line.key);
    }
    return found;
}

// Writes the record as one line of JSON for decoded() to read. The file's bytes go in as base64,
// because a list may hold bytes that are not valid UTF-8 and a JSON string would not keep them.
// `refused` is not part of it.
QString XdgHandlerStore::ListChange::encoded() const
{
    QJsonArray changed;
    for (const Line &line : lines)
        changed.append(QJsonObject{{QStringLiteral("group"), line.group},
                                   {QStringLiteral("key"), line.key},
                                   {QStringLiteral("before"), line.before},
                                   {QStringLiteral("after"), line.after}});
    const QJsonObject object{{QStringLiteral("list"), list},
                             {QStringLiteral("before"), QString::fromLatin1(before.toBase64())},
                             {QStringLiteral("after"), QString::fromLatin1(after.toBase64())},
                             {QStringLiteral("lines"), changed}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty list path, which is not absolute, and so nullopt.
// Other missing fields become empty values and are not reported.
std::optional<XdgHandlerStore::ListChange> XdgHandlerStore::ListChange::decoded(const QString &text)
{
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    ListChange change;
    change.list = object.value(QStringLiteral("list")).toString();
    if (!QDir::isAbsolutePath(change.list))
        return std::nullopt;
    change.before = QByteArray::fromBase64(object.value(QStringLiteral("before")).toString().toLatin1());
    change.after = QByteArray::fromBase64(object.value(QStringLiteral("after")).toString().toLatin1());
    for (const QJsonValue &value : object.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = value.toObject();
        change.lines.append({line.value(QStringLiteral("group")).toString(), line.value(QStringLiteral("key")).toString(),
                             line.value(QStringLiteral("before")).toString(),
                             line.value(QStringLiteral("after")).toString()});
    }
    return change;
}

// A trial run: tells what forgetting the ids would change and writes nothing.
QList<XdgHandlerStore::ListChange> XdgHandlerStore::forgetting(const QStringList &ids)
{
    return forgetAll(ids, false, nullptr);
}

// Makes the changes and returns those written, which can be kept for putBack(); the lists that
// could not be written are added to `notMade`, with the reason in each.
QList<XdgHandlerStore::ListChange> XdgHandlerStore::forgetDesktopIdsNoting(const QStringList &ids,
                                                                          QList<ListChange> &notMade)
{
    return forgetAll(ids, true, &notMade);
}

// Undoes one ListChange. False means that the write failed; true can still leave lines not
// restored, because the list is gone or the user has changed them since, and those are in
// `changedSince`.
bool XdgHandlerStore::putBack(const ListChange &change, QList<ListChange::Line> &changedSince, QString *reason)
{
    changedSince.clear();
    const std::optional<DesktopEntry> read = DesktopEntry::read(change.list);
    if (!read) {
        changedSince = change.lines;
        setReason(reason, QStringLiteral("The list \"%1\" is no longer there.").arg(change.list));
        return true;
    }
    DesktopEntry list = *read;
    QByteArray data = change.before;
    // If the file is still byte for byte what the change left, the earlier bytes go back whole,
    // which also restores the place of removed lines and any repeated keys.
    if (list.toData() != change.after) {
        // Changed since: each line goes back only where it still stands as left.
        for (const ListChange::Line &line : change.lines) {
            // A removed line goes back only while its key is still absent, and an edited one only
            // while it holds the value the change gave it, so a choice made since then is not
            // overwritten.
            const bool asLeft = line.after.isEmpty() ? !list.keys(line.group).contains(line.key)
                                                     : list.value(line.key, line.group) == line.after;
            if (!asLeft) {
                changedSince.append(line);
                continue;
            }
            list.setValue(line.key, line.before, line.group);
        }
        data = list.toData();
        // No line could go back, so the file is not written again.
        if (data == read->toData())
            return true;
    }
    UserFileChange written;
    if (!writeUserFile(change.list, data, written)) {
        setReason(reason, written.reason);
        return false;
    }
    return true;
}

// Whether the id would remain if the file at `path` went away: true when another path provides it
// too, as when a user's entry shadows the system's. Its lines in the lists would then still name
// an application.
bool XdgHandlerStore::providedElsewhere(const QHash<QString, QStringList> &providers, const QString &id,
                                        const QString &path)
{
    const QStringList providing = providers.value(id);
    const QString clean = QDir::cleanPath(path);
    return std::any_of(providing.cbegin(), providing.cend(),
                       [&clean](const QString &other) { return QDir::cleanPath(other) != clean; });
}

// Builds the text shown to the user: one sentence for all editable lists together, made from the
// localized `lead`, and one for each refused list with its reason. `made` chooses between what
// could not be done and what cannot be done; `withTypes` adds the types affected.
QString XdgHandlerStore::changesText(const QList<ListChange> &editable, const QList<ListChange> &refused,
                                     const QString &lead, bool withTypes, bool made)
{
    const auto named = [withTypes](const ListChange &change) {
        return withTypes ? QStringLiteral("%1 (%2)").arg(change.list, change.types().join(QStringLiteral(", ")))
                         : change.list;
    };
    QStringList lists, sentences;
    for (const ListChange &change : editable)
        lists.append(named(change));
    if (!lists.isEmpty())
        sentences << stringWithFormat(localizedString(lead), {lists.join(QStringLiteral("; "))});
    for (const ListChange &change : refused) {
        if (withTypes)
            sentences << stringWithFormat(
                localizedString(made ? QStringLiteral("%@ could not be edited, so its lines for %@ stay: %@")
                                     : QStringLiteral("%@ cannot be edited, so its lines for %@ stay: %@")),
                {change.list, change.types().join(QStringLiteral(", ")), change.refused});
        else
            sentences << stringWithFormat(
                localizedString(made ? QStringLiteral("%@ could not be edited, so its lines stay: %@")
                                     : QStringLiteral("%@ cannot be edited, so its lines stay: %@")),
                {change.list, change.refused});
    }
    return sentences.join(QLatin1Char(' '));
}

QStringList XdgHandlerStore::ownEntries(const QString &folder)
{
    QStringList found;
    // An empty path would make QDir look in the current folder.
    if (folder.isEmpty())
        return found;
    const QDir applications(folder);
    const QStringList names = applications.entryList({QStringLiteral("tidewell-*.desktop")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString path = applications.filePath(name);
        // A link leads to a file that was not made in this folder, so it is not counted as an own
        // entry.
        if (QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        // Entries written here are a few lines long; anything above 64 KiB is skipped before it is
        // read into memory.
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
            continue;
        // The file name alone is not proof, as anyone can name a file that way; the key written
        // with the entry must be there too.
        if (DesktopEntry::fromData(file.readAll()).value(kOwnEntryKey) == QLatin1String("true"))
            found.append(path);
    }
    return found;
}

// Tries all lists even after a failure. Changes that succeeded stay made when this returns false,
// and `reason` tells of the last list that failed.
bool XdgHandlerStore::forgetDesktopIds(const QStringList &ids, QString *reason)
{
    QList<ListChange> notMade;
    forgetAll(ids, true, &notMade);
    if (!notMade.isEmpty())
        setReason(reason, notMade.last().refused);
    return notMade.isEmpty();
}

// Extensions are stored in lower case here and in setDefault(), and the lookups do the same, so
// "TXT" and "txt" are one extension.
void HandlerStoreFake::setApplications(const QString &extension, const QStringList &applications)
{
    m_applications.insert(extension.toLower(), applications);
}

void HandlerStoreFake::setDefault(const QString &extension, const QString &application)
{
    m_defaults.insert(extension.toLower(), application);
}

QString HandlerStoreFake::defaultApplicationForExtension(const QString &extension) const
{
    return m_defaults.value(extension.toLower());
}

QStringList HandlerStoreFake::applicationsForExtension(const QString &extension) const
{
    return m_applications.value(extension.toLower());
}

// Keeps the new default in memory. A non-empty `refusal` makes it fail with that reason; a path
// that is neither a bundle with an identifier nor a .desktop file fails with an empty reason.
bool HandlerStoreFake::setDefaultApplicationForExtension(const QString &extension, const QString &applicationPath,
                                                         UserFileChange &change)
{
    change.needsOwnCopy = false;
    change.reason.clear();
    if (!refusal.isEmpty()) {
        change.reason = refusal;
        return false;
    }
    if (Bundle(applicationPath).bundleIdentifier().isEmpty() && !applicationPath.endsWith(QStringLiteral(".desktop")))
        return false;
    // The record keeps the extension as the caller wrote it, for instance
    // "TXT=/Applications/Edit.app", while the default is stored under "txt".
    changes.append(extension + QLatin1Char('=') + applicationPath);
    m_defaults.insert(extension.toLower(), applicationPath);
    return true;
}

} // namespace tw
