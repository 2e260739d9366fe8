#include "LUNRestoreRecords.h"

#include "LUNHelperStateFolder.h"
#include "LUNSafeFolder.h"
#include "Platform/Foundation/PropertyList.h"
#include "ScopedFd.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <cerrno>

namespace LUNRestoreRecords {
namespace {

const QByteArray kBackupsMarker = "/Library/Application Support/Tidewell/Backups/";

const QString kOriginalKey = QStringLiteral("original");
const QString kBackupKey = QStringLiteral("backup");
// The item's identity under its own keys ("device", "inode" …), the point's
// under "point…".
const QString kPointPrefix = QStringLiteral("point");

// The restore point folder (…/Backups/<point>) a path lies in, or empty.
QByteArray pointFolderOf(const QByteArray &path)
{
    const qsizetype marker = path.indexOf(kBackupsMarker);
    if (marker < 0)
        return {};
    const qsizetype start = marker + kBackupsMarker.size();
    const qsizetype end = path.indexOf('/', start);
    return end < 0 ? path : path.left(end);
}

QString hashed(const QByteArray &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex());
}

QString recordsFolder()
{
    return LUNHelperStateFolder::filePath(QStringLiteral("RestoreRecords"));
}

QString pointRecordsFolder(const QByteArray &point)
{
    return recordsFolder() + QLatin1Char('/') + hashed(point);
}

QString recordFile(const QByteArray &backup)
{
    return pointRecordsFolder(pointFolderOf(backup)) + QLatin1Char('/') + hashed(backup) + QStringLiteral(".plist");
}

bool trusted(const QString &path, bool file)
{
    return LUNHelperStateFolder::isTrusted() && LUNHelperStateFolder::isOwn(path, file);
}

// A record file's contents; `complete` says whether it has every identity
// (a record written before they were kept has device and inode only).
std::optional<Record> readRecord(const QString &file, bool *complete = nullptr)
{
    if (!trusted(file, true))
        return std::nullopt;
    const QVariantMap map = tw::readPropertyListFile(file).toMap();
    Record record;
    record.original = map.value(kOriginalKey).toByteArray();
    record.backup = map.value(kBackupKey).toByteArray();
    if (!record.original.startsWith('/') || !isInsideRestorePoints(record.backup))
        return std::nullopt;
    const std::optional<LUNItemIdentity> item = LUNItemIdentity::read(map);
    const std::optional<LUNItemIdentity> point = LUNItemIdentity::read(map, kPointPrefix);
    if (complete)
        *complete = item && point;
    if (item)
        record.item = *item;
    if (point)
        record.point = *point;
    return record;
}

// The restore point folder `point` as it now stands.
std::optional<LUNItemIdentity> pointNow(const QByteArray &point)
{
    ScopedFd folder(LUNSafeFolder::open(point));
    return folder.valid() ? LUNItemIdentity::of(folder.get()) : std::nullopt;
}

void forgetPoint(const QByteArray &point)
{
    const QString folder = pointRecordsFolder(point);
    if (trusted(folder, false))
        QDir(folder).removeRecursively();
}

bool pointHasRecords(const QByteArray &point)
{
    const QString folder = pointRecordsFolder(point);
    return trusted(folder, false) && !QDir(folder).entryList(QDir::Files).isEmpty();
}

bool exists(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 || errno != ENOENT;
}

tw::Error damaged(const QByteArray &backup, const QString &reason)
{
    const tw::Error error(LUNHelperProtocol::kFileSystemHelperErrorDomain, EPERM,
                          LUNHelperProtocol::kDamagedRestorePointPrefix
                              + QStringLiteral("“%1” %2; nothing was restored.").arg(QFile::decodeName(backup), reason));
    qWarning("%s", qPrintable(error.localizedDescription));
    return error;
}

} // namespace

bool isInsideRestorePoints(const QByteArray &path)
{
    const qsizetype marker = path.indexOf(kBackupsMarker);
    return marker >= 0 && path.size() > marker + kBackupsMarker.size();
}

void recordSetAside(const QByteArray &original, const QByteArray &backup, const LUNItemIdentity &item)
{
    const QString folder = pointRecordsFolder(pointFolderOf(backup));
    const std::optional<LUNItemIdentity> point = pointNow(pointFolderOf(backup));
    if (!point || !LUNHelperStateFolder::ensure() || !QDir().mkpath(folder) || !trusted(folder, false)) {
        qWarning("Restore records: cannot record “%s” in %s", backup.constData(), qPrintable(folder));
        return;
    }
    QVariantMap record{{kOriginalKey, original}, {kBackupKey, backup}};
    item.write(record);
    point->write(record, kPointPrefix);
    tw::Error error;
    if (!tw::writePropertyListFile(recordFile(backup), record, tw::PropertyListFormat::Binary, &error))
        qWarning("Restore records: %s", qPrintable(error.localizedDescription));
}

std::optional<Record> recordFor(const QByteArray &backup)
{
    bool complete = false;
    const std::optional<Record> record = readRecord(recordFile(backup), &complete);
    if (record && complete && record->backup == backup)
        return record;
    return std::nullopt;
}

tw::OptionalError checkRestore(const QByteArray &backup, const QByteArray &destination, const LUNItemIdentity &item,
                               const struct stat &folder)
{
    const QByteArray point = pointFolderOf(backup);
    bool complete = false;
    if (const std::optional<Record> record = readRecord(recordFile(backup), &complete); record && record->backup == backup) {
        if (!complete)
            return damaged(backup, QStringLiteral("was recorded by an earlier helper that did not keep enough to know it again"));
        if (record->original != destination)
            return damaged(backup, QStringLiteral("was set aside from “%1”, not “%2”")
                                       .arg(QFile::decodeName(record->original), QFile::decodeName(destination)));
        const std::optional<LUNItemIdentity> pointFolder = pointNow(point);
        if (!pointFolder || !pointFolder->sameItem(record->point)) {
            // The point was renamed away or removed since: none of its
            // records holds. (One that could not be opened just now keeps them.)
            if (pointFolder || errno == ENOENT)
                forgetPoint(point);
            return damaged(backup, QStringLiteral("lies in a restore point that is not the one the helper recorded"));
        }
        if (!item.sameItem(record->item))
            return damaged(backup, QStringLiteral("is not the item the helper set aside"));
        return std::nullopt;
    }
    if (pointHasRecords(point))
        return damaged(backup, QStringLiteral("is not an item the helper set aside"));

    // A restore point from before the records.
    const QByteArray rest = backup.mid(point.size());
    qsizetype digits = 1;
    while (digits < rest.size() && rest.at(digits) >= '0' && rest.at(digits) <= '9')
        ++digits;
    if (!rest.startsWith('/') || digits == 1 || rest.mid(digits) != destination)
        return damaged(backup, QStringLiteral("does not lie where its restore point keeps “%1”")
                                   .arg(QFile::decodeName(destination)));
    if (item.owner == 0)
        return damaged(backup, QStringLiteral("belongs to root and the helper has no record of it"));
    if (item.owner != folder.st_uid)
        return damaged(backup, QStringLiteral("belongs to another user than the folder it would go to"));
    return std::nullopt;
}

void forget(const QByteArray &path)
{
    if (!isInsideRestorePoints(path) || exists(path))
        return;
    if (pointFolderOf(path) == path) {
        forgetPoint(path);
        return;
    }
    const QString file = recordFile(path);
    if (trusted(file, true))
        QFile::remove(file);
    QDir().rmdir(pointRecordsFolder(pointFolderOf(path)));
}

} // namespace LUNRestoreRecords
