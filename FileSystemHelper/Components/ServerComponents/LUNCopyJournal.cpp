/*
 * Keeps one binary property list per staging folder, so that a later start can tell what was being
 * made or moved. begin() chooses the file and writes the first record, update() rewrites it with
 * what has been learnt since, end() deletes it, and entries() reads the records back. mapOf() on
 * the writing side and entries() with moveOf() on the reading side share one format and must
 * change together.
 */
#include "LUNCopyJournal.h"

#include "LUNHelperStateFolder.h"
#include "Platform/Foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace LUNCopyJournal {
namespace {

// These names are stored on disk, so renaming one makes existing entries unreadable. The first
// four serve both the entry and its move, which is a nested map, so they do not collide.
const QString kFolderKey = QStringLiteral("folder");
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");
const QString kNameKey = QStringLiteral("name");
const QString kMadePrefix = QStringLiteral("made");
// Present in every entry of this helper: one without "made" is then a folder
// journalled before it was made, not an earlier helper's entry.
const QString kStagingKey = QStringLiteral("staging");
const QString kMoveKey = QStringLiteral("move");
const QString kItemPrefix = QStringLiteral("item");
const QString kReplacedPrefix = QStringLiteral("replaced");

QString journalFolder()
{
    return LUNHelperStateFolder::filePath(QStringLiteral("CopyJournal"));
}

void flush(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Optional parts are left out rather than written empty, since entries() gives a missing key a
// meaning of its own.
QVariantMap mapOf(const Entry &entry)
{
    QVariantMap map{{kFolderKey, entry.folder},
                    {kDeviceKey, qint64(entry.device)},
                    {kInodeKey, qint64(entry.inode)},
                    {kNameKey, entry.name},
                    {kStagingKey, true}};
    if (entry.made)
        entry.made->write(map, kMadePrefix);
    if (entry.move) {
        QVariantMap move{{kFolderKey, entry.move->folder},
                         {kDeviceKey, qint64(entry.move->device)},
                         {kInodeKey, qint64(entry.move->inode)},
                         {kNameKey, entry.move->name}};
        entry.move->item.write(move, kItemPrefix);
        if (entry.move->replaced)
            entry.move->replaced->write(move, kReplacedPrefix);
        map.insert(kMoveKey, move);
    }
    return map;
}

// Written whole or not at all, then flushed with its folder.
bool write(const Entry &entry)
{
    tw::Error error;
    if (!tw::writePropertyListFile(entry.file, mapOf(entry), tw::PropertyListFormat::Binary, &error)) {
        qWarning("Staging journal: %s; the helper makes no staging folder", qPrintable(error.localizedDescription));
        return false;
    }
    // The contents are flushed first, then the folder, because flushing a file does not by itself
    // make its new name in the folder durable.
    flush(entry.file, O_RDONLY);
    flush(journalFolder(), O_RDONLY | O_DIRECTORY);
    return true;
}

std::optional<Move> moveOf(const QVariantMap &map)
{
    Move move;
    move.folder = map.value(kFolderKey).toByteArray();
    move.device = map.value(kDeviceKey).toULongLong();
    move.inode = map.value(kInodeKey).toULongLong();
    move.name = map.value(kNameKey).toByteArray();
    const std::optional<LUNItemIdentity> item = LUNItemIdentity::read(map, kItemPrefix);
    // The name must be a single component under an absolute folder. A missing item voids the move,
    // while a missing replaced identity is accepted.
    if (!move.folder.startsWith('/') || move.name.isEmpty() || move.name.contains('/') || !item)
        return std::nullopt;
    move.item = *item;
    move.replaced = LUNItemIdentity::read(map, kReplacedPrefix);
    return move;
}

} // namespace

// For example ".a.txt.tidewell-x1" passes, while "a.txt.tidewell-x1" lacks the leading dot and
// ".a/b.tidewell-x1" has a slash.
bool isTemporaryName(const QByteArray &name)
{
    return name.startsWith('.') && name.contains(".tidewell-") && !name.contains('/') && name != "." && name != "..";
}

bool begin(Entry &entry)
{
    const QString folder = journalFolder();
    // The state folder comes first because the journal folder lies inside it; ownership is checked
    // last, once the folder exists.
    if (!LUNHelperStateFolder::ensure() || !QDir().mkpath(folder)
        || !LUNHelperStateFolder::isOwn(folder, false)) {
        qWarning("Staging journal: %s cannot be used; the helper makes no staging folder", qPrintable(folder));
        return false;
    }
    // The name is a random 64-bit number in base 36, at most 13 characters, and is unrelated to
    // the staging folder's own name.
    entry.file = folder + QLatin1Char('/') + QString::number(QRandomGenerator::global()->generate64(), 36)
        + QStringLiteral(".plist");
    return write(entry);
}

bool update(const Entry &entry)
{
    // An empty file name means begin() never chose one, so there is no record to rewrite.
    return !entry.file.isEmpty() && write(entry);
}

void end(const Entry &entry)
{
    if (!entry.file.isEmpty())
        QFile::remove(entry.file);
}

QList<Entry> entries()
{
    QList<Entry> result;
    const QString folder = journalFolder();
    // Unlike begin(), reading creates nothing: a folder that fails these checks gives an empty
    // list.
    if (!LUNHelperStateFolder::isTrusted() || !LUNHelperStateFolder::isOwn(folder, false))
        return result;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        Entry entry;
        entry.file = folder + QLatin1Char('/') + name;
        if (!LUNHelperStateFolder::isOwn(entry.file, true))
            continue;
        const QVariantMap map = tw::readPropertyListFile(entry.file).toMap();
        entry.folder = map.value(kFolderKey).toByteArray();
        entry.device = map.value(kDeviceKey).toULongLong();
        entry.inode = map.value(kInodeKey).toULongLong();
        entry.name = map.value(kNameKey).toByteArray();
        entry.made = LUNItemIdentity::read(map, kMadePrefix);
        if (map.contains(kMoveKey))
            entry.move = moveOf(map.value(kMoveKey).toMap());
        // Unusable (an earlier helper's entry without what its copy made, or
        // a move whose item is not recorded): only its journal file goes.
        const bool journalledBeforeMaking = !entry.made && map.value(kStagingKey).toBool();
        // With "staging" but no "made" the entry stays usable; with neither, its name is cleared.
        // A move that is present but unreadable clears it too, so it cannot pass for a plain copy.
        if (!entry.folder.startsWith('/') || !isTemporaryName(entry.name) || (!entry.made && !journalledBeforeMaking)
            || (map.contains(kMoveKey) && !entry.move))
            entry.name.clear();
        // Unusable entries are returned as well, since their file path is what lets the caller
        // pass them to end().
        result.append(entry);
    }
    return result;
}

} // namespace LUNCopyJournal
