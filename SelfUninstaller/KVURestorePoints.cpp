/*
 * Counts the folders directly inside the backups folder and adds up their sizes. Hidden folders
 * count, while plain files and symbolic links do not; a folder that is missing or empty gives zero
 * for both figures.
 */
#include "SelfUninstaller/KVURestorePoints.h"

#include "core/Extensions/LUNURLResource.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"

#include <QDir>

QString KVURestorePoints::backupsFolder()
{
    return KZPPathController::applicationSupportDirectoryPath() + QLatin1Char('/') + kOPXProductName
        + QStringLiteral("/Backups");
}

KVURestorePoints KVURestorePoints::inFolder(const QString &backupsFolder)
{
    KVURestorePoints points;
    const QStringList folders =
        QDir(backupsFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &folder : folders) {
        ++points.count;
        points.bytes += lun_folderSize(backupsFolder + QLatin1Char('/') + folder);
    }
    return points;
}
