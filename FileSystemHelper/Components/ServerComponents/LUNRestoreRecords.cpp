#include "LUNRestoreRecords.h"

#include "LUNHelperStateFolder.h"
#include "Platform/Foundation/PropertyList.h"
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
const QString kDeviceKey = QStringLiteral("device");
const QString kInodeKey = QStringLiteral("inode");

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

std::optional<Record> readRecord(const QString &file)
{
    if (!trusted(file, true))
        return std::nullopt;
    const QVariantMap map = tw::readPropertyListFile(file).toMap();
    Record record;
    record.original = map.value(kOriginalKey).toByteArray();
    record.backup = map.value(kBackupKey).toByteArray();
    record.device = map.value(kDeviceKey).toULongLong();
    record.inode = map.value(kInodeKey).toULongLong();
    if (!record.original.startsWith('/') || !isInsideRestorePoints(record.backup))
        return std::nullopt;
    return record;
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

void recordSetAside(const QByteArray &original, const QByteArray &backup, const struct stat &item)
{
    const QString folder = pointRecordsFolder(pointFolderOf(backup));
    if (!LUNHelperStateFolder::ensure() || !QDir().mkpath(folder) || !trusted(folder, false)) {
        qWarning("Restore records: cannot record “%s” in %s", backup.constData(), qPrintable(folder));
        return;
    }
    const QVariantMap record{{kOriginalKey, original},
                             {kBackupKey, backup},
                             {kDeviceKey, qint64(item.st_dev)},
                             {kInodeKey, qint64(item.st_ino)}};
    tw::Error error;
    if (!tw::writePropertyListFile(recordFile(backup), record, tw::PropertyListFormat::Binary, &error))
        qWarning("Restore records: %s", qPrintable(error.localizedDescription));
}

std::optional<Record> recordFor(const QByteArray &backup)
{
    const std::optional<Record> record = readRecord(recordFile(backup));
    if (record && record->backup == backup)
        return record;
    return std::nullopt;
}

tw::OptionalError checkRestore(const QByteArray &backup, const QByteArray &destination, const struct stat &item,
                               const struct stat &folder)
{
    if (const std::optional<Record> record = recordFor(backup)) {
        if (record->original != destination)
            return damaged(backup, QStringLiteral("was set aside from “%1”, not “%2”")
                                       .arg(QFile::decodeName(record->original), QFile::decodeName(destination)));
        if (record->device != quint64(item.st_dev) || record->inode != quint64(item.st_ino))
            return damaged(backup, QStringLiteral("is not the item the helper set aside"));
        return std::nullopt;
    }
    const QByteArray point = pointFolderOf(backup);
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
    if (item.st_uid == 0)
        return damaged(backup, QStringLiteral("belongs to root and the helper has no record of it"));
    if (item.st_uid != folder.st_uid)
        return damaged(backup, QStringLiteral("belongs to another user than the folder it would go to"));
    return std::nullopt;
}

void forget(const QByteArray &path)
{
    if (!isInsideRestorePoints(path) || exists(path))
        return;
    if (pointFolderOf(path) == path) {
        const QString folder = pointRecordsFolder(path);
        if (trusted(folder, false))
            QDir(folder).removeRecursively();
        return;
    }
    const QString file = recordFile(path);
    if (trusted(file, true))
        QFile::remove(file);
    QDir().rmdir(pointRecordsFolder(pointFolderOf(path)));
}

} // namespace LUNRestoreRecords
