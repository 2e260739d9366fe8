/*
 * Passes the requests of the File Backups batch on to a backup manager, which also gets the
 * caller's handler. Each call fetches the manager through manager(), so a null one given to the
 * constructor is replaced at the first request. The expired units come from the manager's storage.
 */
#include "Classes/Plugins/FileBackups/QVFileBackupsBackend.h"

#include "core/Backups/QVFileBackupsManager.h"
#include "core/Backups/QVFileBackupsStorage.h"

QVFileBackupsStoreBackend::QVFileBackupsStoreBackend(QVFileBackupsManager *manager)
    : m_manager(manager)
{
}

QVFileBackupsManager *QVFileBackupsStoreBackend::manager()
{
    // The shared store is opened on first use, not when the tool is created.
    if (!m_manager)
        m_manager = QVFileBackupsManager::sharedInstance();
    return m_manager;
}

void QVFileBackupsStoreBackend::restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    manager()->restoreBackUpUnit(unit, std::move(handler));
}

void QVFileBackupsStoreBackend::removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    manager()->removeBackUpUnit(unit, std::move(handler));
}

void QVFileBackupsStoreBackend::removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    manager()->removeDamagedItemsOfBackUpUnit(unit, std::move(handler));
}

void QVFileBackupsStoreBackend::removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(
    const QDateTime &date)
{
    // The manager saves the index after dropping the unit.
    manager()->removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(date);
}

QList<QVFilesBackupUnitPtr> QVFileBackupsStoreBackend::listOfBackupUnitsNeedtoBeDeleted() const
{
    // The cast is needed because manager() may fill m_manager, which a const method cannot do;
    // listing the expired units can thus be the first use.
    return const_cast<QVFileBackupsStoreBackend *>(this)->manager()->storage()->listOfBackupUnitsNeedtoBeDeleted();
}
