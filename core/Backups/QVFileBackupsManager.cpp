#include "core/Backups/QVFileBackupsManager.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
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
    QHash<QString, QString> originalOf; // backup path → original path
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
        originalOf.insert(backup, original);
    }

    QVFileBackupsStorage *storage = m_storage;
    auto errors = std::make_shared<QList<tw::Error>>(refused);
    auto restored = std::make_shared<QStringList>(); // original paths
    auto remaining = std::make_shared<qsizetype>(backups.size());
    auto finish = [storage, unit, errors, restored, handler] {
        if (errors->isEmpty()) {
            storage->removeBackupUnit(unit);
        } else {
            // The point stays with what it still holds: restoring it again
            // later brings back only those items.
            for (const QString &original : std::as_const(*restored))
                unit->removeBackupInfoFromFilesForBackupListWithOriginalFilePath(original);
        }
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

    OPXFileManager::Completion reply = [type, errors, restored, remaining, finish, unit,
                                        originalOf](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
        const QString original = originalOf.value(url.toLocalFile());
        if (!error) {
            if (type == Restore)
                restored->append(original);
        } else if (type == Restore && error->localizedDescription.startsWith(LUNHelperProtocol::kPlaceTakenPrefix)) {
            errors->append(itemLeftError(original));
        } else {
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

tw::Error QVFileBackupsManager::itemLeftError(const QString &original)
{
    return tw::Error(kErrorDomain, kItemLeftError,
                     tw::stringWithFormat(tw::localizedString(QStringLiteral(
                                              "%@ exists again: it was left as it is, and its copy stays in the restore point.")),
                                          {original}));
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
