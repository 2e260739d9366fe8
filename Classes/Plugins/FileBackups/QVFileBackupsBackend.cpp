#include "Classes/Plugins/FileBackups/QVFileBackupsBackend.h"

#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"

QVFileBackupsStoreBackend::QVFileBackupsStoreBackend(QVFileBackupsManager *manager)
    : m_manager(manager ? manager : QVFileBackupsManager::sharedInstance())
{
}

void QVFileBackupsStoreBackend::restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    m_manager->restoreBackUpUnit(unit, std::move(handler));
}

void QVFileBackupsStoreBackend::removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    m_manager->removeBackUpUnit(unit, std::move(handler));
}

void QVFileBackupsStoreBackend::removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(
    const QDateTime &date)
{
    // The manager saves the index after dropping the unit.
    m_manager->removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(date);
}

QList<QVFilesBackupUnitPtr> QVFileBackupsStoreBackend::listOfBackupUnitsNeedtoBeDeleted() const
{
    return m_manager->storage()->listOfBackupUnitsNeedtoBeDeleted();
}
