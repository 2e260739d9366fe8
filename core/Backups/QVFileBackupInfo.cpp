/*
 * Turns a backup record into keyed-archive values and back. encode writes the paths, the size and,
 * for an item that was copied and then changed in place, the four facts about what was left there.
 * decode reads the same keys into a new record, so the key names on both sides have to match.
 */
#include "core/Backups/QVFileBackupInfo.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Backups/QVFilesBackupUnit.h"

void QVFileBackupInfo::encode(tw::KeyedArchiver &archiver) const
{
    // The owner is held weakly, so a record whose unit is already gone is written without this
    // key.
    if (const auto owner = m_owner.lock())
        archiver.encodeObject(QVariant::fromValue(tw::ArchivablePtr(owner)), QStringLiteral("filesBackupUnitOwner"));
    archiver.encodeObject(originalFileLocationPath, QStringLiteral("originalFileLocationPath"));
    // The storage converts this path for the index and decode applies the reverse conversion, so
    // both sides have to change together.
    archiver.encodeObject(QVFileBackupsStorage::indexPathFromPath(temporaryFileLocationPath),
                          QStringLiteral("temporaryFileLocationPath"));
    archiver.encodeObject(QVariant::fromValue<quint64>(fileSizeInBytes), QStringLiteral("fileSizeInBytes"));
    archiver.encodeObject(folderInBackupUnitForStoringFileBackup, QStringLiteral("folderInBackupUnitForStoringFileBackup"));
    if (hasLeftInPlace()) {
        archiver.encodeObject(QVariant::fromValue<quint64>(leftInPlaceDevice), QStringLiteral("leftInPlaceDevice"));
        archiver.encodeObject(QVariant::fromValue<quint64>(leftInPlaceInode), QStringLiteral("leftInPlaceInode"));
        archiver.encodeObject(QVariant::fromValue<quint64>(leftInPlaceSize), QStringLiteral("leftInPlaceSize"));
        archiver.encodeObject(leftInPlaceDigest, QStringLiteral("leftInPlaceDigest"));
    }
}

// The owner reference is not followed here (it leads back into the unit being
// decoded); the unit sets itself as owner of each of its records.
tw::ArchivablePtr QVFileBackupInfo::decode(tw::KeyedUnarchiver &unarchiver)
{
    auto info = std::make_shared<QVFileBackupInfo>();
    info->originalFileLocationPath = unarchiver.decodeObjectForKey(QStringLiteral("originalFileLocationPath")).toString();
    info->temporaryFileLocationPath = QVFileBackupsStorage::pathFromIndexPath(
        unarchiver.decodeObjectForKey(QStringLiteral("temporaryFileLocationPath")).toString());
    info->folderInBackupUnitForStoringFileBackup =
        unarchiver.decodeObjectForKey(QStringLiteral("folderInBackupUnitForStoringFileBackup")).toString();
    info->fileSizeInBytes = unarchiver.decodeObjectForKey(QStringLiteral("fileSizeInBytes")).toULongLong();
    const QByteArray digest = unarchiver.decodeObjectForKey(QStringLiteral("leftInPlaceDigest")).toByteArray();
    // A SHA-256 digest is 32 bytes. With any other length, such as the empty value of a moved
    // item, all four fields keep their defaults, hasLeftInPlace() is false and a restore takes the
    // plain move.
    if (digest.size() == 32) {
        info->leftInPlaceDigest = digest;
        info->leftInPlaceDevice = unarchiver.decodeObjectForKey(QStringLiteral("leftInPlaceDevice")).toULongLong();
        info->leftInPlaceInode = unarchiver.decodeObjectForKey(QStringLiteral("leftInPlaceInode")).toULongLong();
        info->leftInPlaceSize = unarchiver.decodeObjectForKey(QStringLiteral("leftInPlaceSize")).toULongLong();
    }
    // The original path is both the restore target and the tail of the copy's path, so a record
    // without it fails the decoding.
    if (info->originalFileLocationPath.isEmpty()) {
        unarchiver.failWithError(QStringLiteral("A backup record without its original path."));
        return nullptr;
    }
    return info;
}
