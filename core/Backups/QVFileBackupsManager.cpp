#include "core/Backups/QVFileBackupsManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Dispatch.h"
#include "core/Backups/QVFileBackupsStorage.h"
#include "core/PrivilegedHelper/OPXFileManager.h"
#include "core/XPC/LUNHelperProtocol.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &creationMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

QVFileBackupsManager *QVFileBackupsManager::sharedInstance()
{
    static QVFileBackupsManager *instance = new QVFileBackupsManager(QVFileBackupsStorage::sharedInstance());
    return instance;
}

QVFileBackupsManager::QVFileBackupsManager(QVFileBackupsStorage *storage) : m_storage(storage) {}

bool QVFileBackupsManager::dateReserved(const QDateTime &date) const
{
    return m_storage->filesBackupUnitWithCreationDateIsExists(date);
}

QDateTime QVFileBackupsManager::creationeDateForNewestBackups()
{
    // Whole seconds: the folder name carries no more, and the date then reads
    // back from the index exactly as it was chosen.
    QDateTime date = QDateTime::fromSecsSinceEpoch(tw::Clock::now().toSecsSinceEpoch(), Qt::UTC);
    while (dateReserved(date))
        date = date.addSecs(1);
    return date;
}

QVFilesBackupUnitPtr QVFileBackupsManager::createBackupForPlugin(const QVBackupOwner &owner)
{
    QVFilesBackupUnitPtr unit;
    {
        QMutexLocker lock(&creationMutex());
        unit = QVFilesBackupUnit::create(creationeDateForNewestBackups(), owner.identifier, owner.name, owner.iconName);
        // Busy until the removal that fills it ends.
        QVFilesBackupUnit::setBusy(unit, true);
        m_storage->addBackupUnit(unit);
    }
    m_storage->saveBackupInfosIntoDisk();
    return unit;
}

void QVFileBackupsManager::restoreBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    fileOperationType(Restore, unit, std::move(handler));
}

void QVFileBackupsManager::removeBackUpUnit(const QVFilesBackupUnitPtr &unit, Handler handler)
{
    fileOperationType(Delete, unit, std::move(handler));
}

bool QVFileBackupsManager::isPlainAbsolutePath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\0')))
        return false;
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !components.contains(QStringLiteral("..")) && !components.contains(QStringLiteral("."));
}

void QVFileBackupsManager::fileOperationType(int type, const QVFilesBackupUnitPtr &unit, Handler handler)
{
    if ((type != Restore && type != Delete) || !unit)
        return;

    const QString backupsFolder = QVFileBackupsStorage::PellamyRootBackupsFolderPath() + QLatin1Char('/');
    QList<QUrl> backups, originals;
    QList<tw::Error> refused;
    const auto records = unit->descriptionsFilesForBackup();
    for (const QVFileBackupInfoPtr &record : records) {
        const QString original = record->originalFileLocationPath;
        const QString backup = record->folderInBackupUnitForStoringFileBackup + original;
        if (!isPlainAbsolutePath(original) || !isPlainAbsolutePath(backup) || !backup.startsWith(backupsFolder)) {
            refused.append(tw::Error(kErrorDomain, kRefusedPathError,
                                     QStringLiteral("The backup of \"%1\" is not where backups are kept; it was left alone.")
                                         .arg(original)));
            continue;
        }
        backups.append(QUrl::fromLocalFile(backup));
        originals.append(QUrl::fromLocalFile(original));
    }

    QVFileBackupsStorage *storage = m_storage;
    auto errors = std::make_shared<QList<tw::Error>>(refused);
    auto remaining = std::make_shared<qsizetype>(backups.size());
    auto finish = [storage, unit, errors, handler] {
        if (errors->isEmpty())
            storage->removeBackupUnit(unit);
        if (handler) {
            const QList<tw::Error> result = *errors;
            tw::dispatch::mainAsync([handler, result] { handler(result); });
        }
    };
    if (!refused.isEmpty() && type == Restore)
        QVFilesBackupUnit::setDamaged(unit, true);
    if (backups.isEmpty()) {
        finish();
        return;
    }

    OPXFileManager::Completion reply = [errors, remaining, finish, unit](const QUrl &, const tw::OptionalError &error,
                                                                         const QVariantMap &) {
        if (error) {
            errors->append(*error);
            if (error->localizedDescription.startsWith(LUNHelperProtocol::kDamagedRestorePointPrefix))
                QVFilesBackupUnit::setDamaged(unit, true);
        }
        if (--*remaining == 0)
            finish();
    };
    OPXFileManager *manager = storage->fileManager();
    if (type == Restore)
        manager->moveItems(backups, originals, reply, {});
    else
        manager->removeItems(backups, reply, {});
}

bool QVFileBackupsManager::removeFromPermanentFilesBackupUnitList_FilesBackupUnitWithCreationdate(const QDateTime &date)
{
    const QVFilesBackupUnitPtr unit = m_storage->backupUnitWithCreationDate(date);
    if (!unit)
        return false;
    m_storage->removeBackupUnit(unit);
    m_storage->saveBackupInfosIntoDisk();
    return true;
}

bool QVFileBackupsManager::saveBackupInfosIntoDisk()
{
    return m_storage->saveBackupInfosIntoDisk();
}

bool QVFileBackupsManager::readBackupInfosFromDisk()
{
    return m_storage->readBackupInfosFromDisk();
}
