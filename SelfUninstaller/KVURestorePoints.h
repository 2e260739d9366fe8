#pragma once
// The restore points the product keeps for the user: the folders in
// ~/Library/Application Support/Tidewell/Backups, one per point, which the
// removal deletes unless user data is kept. Their size is what the user can
// read of them (lun_folderSize: items of root's set aside from the system
// domain may lie in folders only root reads). Nothing is created. Any
// thread; blocks while it sums.

#include <QString>

struct KVURestorePoints {
    qsizetype count = 0;
    quint64 bytes = 0;

    static QString backupsFolder();
    static KVURestorePoints inFolder(const QString &backupsFolder);
    static KVURestorePoints current() { return inFolder(backupsFolder()); }
};
