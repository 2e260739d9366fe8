/*
 * Works out which desktop entries open a MIME type, and which does so by default, from the
 * association lists, entry files and caches on disk. The constructor reads the lists and indexes
 * the entry files by id; the entries and caches themselves are parsed on first need. A question
 * becomes tiers of type names, and for each tier the levels are walked in order of importance,
 * with canRun() deciding whether an id counts. The object fills itself in without a lock, so calls
 * on one object must not overlap, while the parses shared by the process are guarded by a mutex.
 */
#include "Platform/LaunchServices/MimeApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace tw {
namespace {

const QString kDefaultsGroup = QStringLiteral("Default Applications");
const QString kAddedGroup = QStringLiteral("Added Associations");
const QString kRemovedGroup = QStringLiteral("Removed Associations");
const QString kCacheGroup = QStringLiteral("MIME Cache");
const QString kOctetStream = QStringLiteral("application/octet-stream");

// A base folder; unset, empty or relative gives the default under the home.
QString baseDirectory(const char *variable, const QString &underHome)
{
    const QString value = qEnvironmentVariable(variable);
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + underHome;
}

// A list of folders; unset or empty gives the default, relative ones are
// ignored.
QStringList directoryList(const char *variable, const QString &fallback)
{
    // The fallback serves an empty value only: "rel:/opt" gives /opt alone, and a value with
    // nothing but relative folders gives an empty list.
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs;
    for (const QString &dir : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs.append(dir);
    }
    return dirs;
}

QStringList configDirectories()
{
    // The order is the precedence: the constructor makes one level per folder in this order, the
    // user's own first.
    return QStringList{MimeApplications::configHome()} + directoryList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

// The list files of one folder: the current desktops' own, then the plain one.
QStringList listNames()
{
    QStringList names;
    // "ubuntu:GNOME" gives ubuntu-mimeapps.list and gnome-mimeapps.list, ahead of the plain name.
    // A desktop name with a slash is skipped, as it would lead to another folder.
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!desktop.contains(QLatin1Char('/')))
            names.append(desktop.toLower() + QStringLiteral("-mimeapps.list"));
    }
    names.append(QStringLiteral("mimeapps.list"));
    return names;
}

QStringList splitIds(const QString &value)
{
    // "a.desktop; b.desktop;" gives two ids: the empty part after the last semicolon is skipped
    // and the blank before b is trimmed.
    QStringList ids;
    for (const QString &id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            ids.append(trimmed);
    }
    return ids;
}

// The types, then their parents: one tier per type, each its name with its
// aliases.
QList<QStringList> typeTiers(const QStringList &mimeTypes)
{
    const QMimeDatabase db;
    QList<QStringList> tiers;
    QSet<QString> seen;
    const auto add = [&](const QString &name) {
        const QMimeType type = db.mimeTypeForName(name);
        // An alias is turned into its type's own name before the seen test, so a type and its
        // alias given together make one tier. A name the database does not know makes a tier of
        // itself alone.
        const QString canonical = type.isValid() ? type.name() : name;
        if (seen.contains(canonical))
            return;
        seen.insert(canonical);
        QStringList names{canonical};
        if (type.isValid())
            names += type.aliases();
        if (!names.contains(name))
            names.append(name);
        tiers.append(names);
    };
    // The given types are all added before any parent: for A and B the order is A, B, the parents
    // of A, then those of B. A parent that was also asked for keeps its earlier place.
    for (const QString &name : mimeTypes)
        add(name);
    for (const QString &name : mimeTypes) {
        for (const QString &ancestor : db.mimeTypeForName(name).allAncestors()) {
            // Left out just as a parent; when a caller asks for this type itself, the loop above
            // has given it a tier.
            if (ancestor != kOctetStream)
                add(ancestor);
        }
    }
    return tiers;
}

// What an entry file says. Parses are kept while a file stays the same
// (same size, time and inode): a screen asks about many types in a row,
// each time over every entry.
struct EntryFacts {
    bool refused = false; // GLib does not read the file
    bool hidden = false;
    bool startable = false;
    QString tryExec;
    // The program its Exec starts (empty when the line cannot be split);
    // nullopt when it has no Exec.
    std::optional<QString> program;
    QStringList mimeTypes;
};

// Device and inode tell apart a file that was replaced by another of the same size and time, as
// happens when a new file is renamed over it.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0; // ns
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileStamp &) const = default;
};

// The parse of a file, kept while the file stays the same; nullopt when it
// cannot be read.
template <typename T>
std::optional<T> readKept(const QString &path, T (*parse)(const DesktopEntry &))
{
    // Each T has its own mutex and store, so entries and caches do not mix. The key is the path
    // alone, so one T must go with one parse function; a second one would be handed the first
    // one's results.
    static std::mutex mutex;
    static QHash<QString, std::pair<FileStamp, T>> kept;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Taken before the file is read: if the file changes in between, the new content is kept under
    // the old stamp, and the next call sees a different stamp and reads again.
    const FileStamp stamp{qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                          quint64(status.st_dev), quint64(status.st_ino)};
    {
        std::lock_guard lock(mutex);
        const auto found = kept.constFind(path);
        if (found != kept.cend() && found->first == stamp)
            return found->second;
    }
    // Read and parsed outside the lock, so a slow file does not hold up other threads. Two threads
    // may parse the same file at once; the later insert replaces the earlier.
    const auto file = DesktopEntry::read(path);
    if (!file)
        return std::nullopt;
    T parsed = parse(*file);
    std::lock_guard lock(mutex);
    // Bounds the memory used. The test comes before the insert, so the store can reach 10001
    // files; the next parse then empties it and starts again from one.
    if (kept.size() > 10000)
        kept.clear();
    kept.insert(path, {stamp, parsed});
    return parsed;
}

// Holds only what the file says and looks no program up: the result is kept while the file stays
// the same, but programs can come and go meanwhile.
EntryFacts entryFacts(const DesktopEntry &file)
{
    EntryFacts facts;
    facts.refused = file.glibRefusedLine() != 0;
    facts.hidden = file.value(QStringLiteral("Hidden")) == QLatin1String("true");
    const QString exec = file.value(QStringLiteral("Exec"));
    // An entry with DBusActivatable=true and no Exec can be started too; its program stays
    // nullopt, which whyCannotStart() does not look up.
    facts.startable = !exec.isEmpty() || file.value(QStringLiteral("DBusActivatable")) == QLatin1String("true");
    facts.tryExec = file.value(QStringLiteral("TryExec"));
    if (!exec.isEmpty()) {
        const auto words = DesktopEntry::splitExec(exec);
        facts.program = words && !words->isEmpty() ? words->first() : QString();
    }
    facts.mimeTypes = splitIds(file.value(QStringLiteral("MimeType")));
    return facts;
}

// A mimeinfo.cache: its lines (type, ids) in order.
using CacheLines = QList<std::pair<QString, QStringList>>;

CacheLines cacheLines(const DesktopEntry &file)
{
    if (file.glibRefusedLine() != 0)
        return {};
    // The hash gives the values but has no order of its own; the order of the lines comes from
    // keys().
    const QHash<QString, QString> values = file.group(kCacheGroup);
    CacheLines lines;
    for (const QString &type : file.keys(kCacheGroup))
        lines.append({type, splitIds(values.value(type))});
    return lines;
}

// As GLib looks a program up: a name with a slash is a path (from the
// working folder when relative), any other name is looked for on PATH.
bool programFound(const QString &program)
{
    if (program.isEmpty())
        return false;
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        // Folders usually carry the executable bit as well, so isExecutable() alone would accept
        // one.
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Why GLib's desktop-entry reader does not load the entry to start it, or an
// empty string when it does.
QString whyCannotStart(const EntryFacts &facts)
{
    // The tests run in order and the first that fails gives the phrase. The lookups on PATH or
    // disk come last, so an entry ruled out by its own text costs none.
    if (facts.refused)
        return QStringLiteral("the desktop cannot read its file");
    if (facts.hidden)
        return QStringLiteral("it is marked Hidden=true");
    if (!facts.startable)
        return QStringLiteral("it names no program to start");
    if (!facts.tryExec.isEmpty() && !programFound(facts.tryExec))
        return QStringLiteral("its TryExec program \"%1\" is not found").arg(facts.tryExec);
    // An empty program stands for an Exec line that could not be split; programFound() answers
    // false for it, and the phrase then blames the line and not a program.
    if (facts.program && !programFound(*facts.program))
        return facts.program->isEmpty() ? QStringLiteral("its Exec line cannot be read")
                                        : QStringLiteral("its program \"%1\" is not found").arg(*facts.program);
    return {};
}

} // namespace

QString MimeApplications::whyEntryCannotStart(const DesktopEntry &entry)
{
    return whyCannotStart(entryFacts(entry));
}

QString MimeApplications::configHome()
{
    return baseDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString MimeApplications::dataHome()
{
    return baseDirectory("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

QStringList MimeApplications::applicationDirectories()
{
    QStringList dirs{dataHome() + QStringLiteral("/applications")};
    for (const QString &dir : directoryList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        dirs.append(dir + QStringLiteral("/applications"));
    return dirs;
}

QStringList MimeApplications::listFiles()
{
    const QStringList names = listNames();
    QStringList files;
    // All names of one folder come before the next folder. The paths are listed whether or not the
    // files exist.
    for (const QString &dir : configDirectories() + applicationDirectories()) {
        for (const QString &name : names)
            files.append(dir + QLatin1Char('/') + name);
    }
    return files;
}

QStringList MimeApplications::userListFiles()
{
    QStringList files;
    for (const QString &name : listNames())
        files.append(configHome() + QLatin1Char('/') + name);
    return files;
}

QStringList MimeApplications::namesOfType(const QString &mimeType)
{
    // The first tier is the type itself; the tiers of its parents are dropped.
    return typeTiers({mimeType}).value(0);
}

MimeApplications::MimeApplications()
{
    const QStringList names = listNames();
    const auto addLevel = [&](const QString &dir, int folder) {
        Level level;
        level.folder = folder;
        for (const QString &name : names) {
            // A list GLib does not read is no list.
            auto list = DesktopEntry::read(dir + QLatin1Char('/') + name);
            if (list && list->glibRefusedLine() == 0)
                level.lists.append(std::move(*list));
        }
        // A level is added even when it has no lists, because handlersOf() still has to reach the
        // entries of its folder.
        m_levels.append(std::move(level));
    };
    for (const QString &dir : configDirectories())
        addLevel(dir, -1);
    const QStringList folders = applicationDirectories();
    // The index ties three things together: m_folders[index], Entry::folder and Level::folder.
    // Each pass must therefore append exactly one folder, even an empty one.
    for (int index = 0; index < folders.size(); ++index) {
        Folder folder;
        folder.path = folders.at(index);
        const QDir base(folder.path);
        QDirIterator it(folder.path, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            // "kde/app.desktop" becomes "kde-app.desktop". If the same folder also holds a file of
            // that name, the one the iterator meets first keeps the id.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // The first folder's entry of an id stands for it.
            if (m_entries.contains(id))
                continue;
            Entry entry;
            entry.path = path;
            entry.folder = index;
            // The id is taken before the file is read, so an entry that is hidden or cannot run
            // still masks one of the same id in a later folder.
            m_entries.insert(id, entry);
            folder.ids.append(id);
        }
        // The iterator promises no order; sorting makes the place of entries that the cache does
        // not list repeatable.
        folder.ids.sort();
        m_folders.append(std::move(folder));
        addLevel(folders.at(index), index);
    }
}

MimeApplications::~MimeApplications() = default;

MimeApplications::Entry *MimeApplications::entry(const QString &id)
{
    // Nothing is inserted into m_entries after the constructor, so the pointer handed out stays
    // good while the object lives.
    const auto found = m_entries.find(id);
    if (found == m_entries.end())
        return nullptr;
    Entry &entry = *found;
    if (!entry.read) {
        // Set before the attempt, so a file that cannot be read is tried once and keeps canRun
        // false and no types.
        entry.read = true;
        if (const auto facts = readKept(entry.path, &entryFacts)) {
            entry.canRun = whyCannotStart(*facts).isEmpty();
            entry.mimeTypes = facts->mimeTypes;
        }
    }
    return &entry;
}

bool MimeApplications::canRun(const QString &id)
{
    const Entry *found = entry(id);
    return found && found->canRun;
}

QString MimeApplications::defaultFor(const QStringList &names)
{
    for (const Level &level : std::as_const(m_levels)) {
        for (const DesktopEntry &list : level.lists) {
            for (const QString &name : names) {
                // The first id that can run wins: with "text/plain=gone.desktop;edit.desktop;" and
                // gone.desktop not installed, the answer is edit.desktop. An alias in a more
                // important list beats the type's own name in a lesser one.
                for (const QString &id : splitIds(list.value(name, kDefaultsGroup))) {
                    if (canRun(id))
                        return id;
                }
            }
        }
    }
    return {};
}

QStringList MimeApplications::handlersOf(const QStringList &names)
{
    QStringList ids;
    // Grows during the walk and is not cleared between levels, so a removal holds for what comes
    // after it but does not take back an id already in the result.
    QSet<QString> removed;
    const auto take = [&](const QString &id) {
        // canRun() is asked last, since it may have to read the entry's file.
        if (!removed.contains(id) && !ids.contains(id) && canRun(id))
            ids.append(id);
    };
    for (const Level &level : std::as_const(m_levels)) {
        for (const DesktopEntry &list : level.lists) {
            for (const QString &name : names) {
                for (const QString &id : splitIds(list.value(name, kAddedGroup)))
                    take(id);
            }
            // Removals are read after the same list's additions: with b.desktop both added and
            // removed in one list, it stays, while an id that is only removed there is shut out
            // from here on.
            for (const QString &name : names) {
                for (const QString &id : splitIds(list.value(name, kRemovedGroup)))
                    removed.insert(id);
            }
        }
        if (level.folder >= 0) {
            for (const QString &id : declaredIn(level.folder, names))
                take(id);
        }
    }
    return ids;
}

QStringList MimeApplications::declaredIn(int index, const QStringList &names)
{
    // The index must be that of an applications folder; handlersOf() skips the configuration
    // levels, whose -1 has no place in m_folders.
    Folder &folder = m_folders[index];
    if (!folder.cacheRead) {
        folder.cacheRead = true;
        folder.cache = readKept(folder.path + QStringLiteral("/mimeinfo.cache"), &cacheLines).value_or(CacheLines());
    }
    const auto declares = [&](const QString &id) {
        // The entry itself decides, not the cache, which may be out of date. An id held by folders
        // 0 and 2 belongs to 0, so a line for it in folder 2's cache gives nothing.
        const Entry *found = entry(id);
        if (!found || found->folder != index)
            return false;
        for (const QString &name : names) {
            if (found->mimeTypes.contains(name))
                return true;
        }
        return false;
    };
    // The cache gives the folder's order; entries it does not know yet follow.
    QStringList ordered;
    for (const auto &[type, ids] : std::as_const(folder.cache)) {
        if (!names.contains(type))
            continue;
        for (const QString &id : ids) {
            if (!ordered.contains(id) && declares(id))
                ordered.append(id);
        }
    }
    // With a, b and c all declaring the type and a cache line "c;a", the loop above gives c, a and
    // this one adds b.
    for (const QString &id : std::as_const(folder.ids)) {
        if (!ordered.contains(id) && declares(id))
            ordered.append(id);
    }
    return ordered;
}

QString MimeApplications::defaultEntry(const QStringList &mimeTypes)
{
    // A tier is settled before the next is tried, so a plain handler of text/x-csrc comes before a
    // default line for text/plain.
    for (const QStringList &names : typeTiers(mimeTypes)) {
        QString id = defaultFor(names);
        if (id.isEmpty())
            id = handlersOf(names).value(0);
        if (!id.isEmpty())
            return m_entries.value(id).path;
    }
    return {};
}

QStringList MimeApplications::entries(const QStringList &mimeTypes)
{
    QStringList paths;
    for (const QStringList &names : typeTiers(mimeTypes)) {
        // Each tier starts with no removals: an id removed for text/x-csrc can still come in
        // through text/plain. An entry that opens both is listed once, at its first place.
        for (const QString &id : handlersOf(names)) {
            const QString path = m_entries.value(id).path;
            if (!paths.contains(path))
                paths.append(path);
        }
    }
    return paths;
}

} // namespace tw
