#pragma once
// What the File Backups batch asks of the backup store: restore or delete a
// unit (the handler runs once on the main thread with the unit's errors),
// drop a unit by its creation date and save the index, and list the units
// that have expired. The standard backend speaks to the shared manager and
// storage; tests give a fake.

#include "core/Backups/QVFilesBackupUnit.h"

#include <QList>
#include <functional>

class QVFileBackupsManager;

class QVFileBackupsBackend {
public:
    using Handler = std::function<void(const QList<tw::Error> &errors)>;

    virtual ~QVFileBackupsBackend() = default;
    virtual void restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) = 0;
    virtual void removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) = 0;
    // Deletes only the unit's damaged items; its intact items stay.
    virtual void removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) = 0;
    virtual void removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date) = 0;
    virtual QList<QVFilesBackupUnitPtr> listOfBackupUnitsNeedtoBeDeleted() const = 0;
};

// Over a manager and its storage (the shared ones when null).
class QVFileBackupsStoreBackend : public QVFileBackupsBackend {
public:
    explicit QVFileBackupsStoreBackend(QVFileBackupsManager *manager = nullptr);

    void restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override;
    void removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override;
    void removeDamagedItemsOfBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler) override;
    void removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date) override;
    QList<QVFilesBackupUnitPtr> listOfBackupUnitsNeedtoBeDeleted() const override;

private:
    QVFileBackupsManager *manager();
    QVFileBackupsManager *m_manager;
};
