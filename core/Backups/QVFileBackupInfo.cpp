#include "core/Backups/QVFileBackupInfo.h"

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/Backups/QVFilesBackupUnit.h"

void QVFileBackupInfo::encode(tw::KeyedArchiver &archiver) const
{
    if (const auto owner = m_owner.lock())
        archiver.encodeObject(QVariant::fromValue(tw::ArchivablePtr(owner)), QStringLiteral("filesBackupUnitOwner"));
    archiver.encodeObject(originalFileLocationPath, QStringLiteral("originalFileLocationPath"));
    archiver.encodeObject(QVFileBackupsStorage::indexPathFromPath(temporaryFileLocationPath),
                          QStringLiteral("temporaryFileLocationPath"));
    archiver.encodeObject(QVariant::fromValue<quint64>(fileSizeInBytes), QStringLiteral("fileSizeInBytes"));
    archiver.encodeObject(folderInBackupUnitForStoringFileBackup, QStringLiteral("folderInBackupUnitForStoringFileBackup"));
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
    if (info->originalFileLocationPath.isEmpty()) {
        unarchiver.failWithError(QStringLiteral("A backup record without its original path."));
        return nullptr;
    }
    return info;
}
