#pragma once
// The record of one item set aside in a restore point: where it came from,
// where its copy lies and how big it was. Keyed-archivable as
// "QVFileBackupInfo"; the unit that holds it is a back-reference, archived as
// a reference to that unit and restored by the unit when it is decoded.
//
// A plain value holder; the owning unit guards its records.

#include "Platform/Foundation/Archivable.h"

#include <QString>
#include <memory>

class QVFilesBackupUnit;
namespace tw {
class KeyedUnarchiver;
}

class QVFileBackupInfo : public tw::Archivable {
public:
    QVFileBackupInfo() = default;

    std::shared_ptr<QVFilesBackupUnit> filesBackupUnitOwner() const { return m_owner.lock(); }
    void setFilesBackupUnitOwner(const std::shared_ptr<QVFilesBackupUnit> &owner) { m_owner = owner; }

    QString originalFileLocationPath;
    QString temporaryFileLocationPath;
    QString folderInBackupUnitForStoringFileBackup;
    quint64 fileSizeInBytes = 0;
    // What the tool that set the item aside by copying left in its place
    // (a thinned program): its device, inode, size and SHA-256 digest. A
    // restore replaces that, and only while it is still exactly that. Empty
    // digest: nothing was left (the item was moved).
    quint64 leftInPlaceDevice = 0;
    quint64 leftInPlaceInode = 0;
    quint64 leftInPlaceSize = 0;
    QByteArray leftInPlaceDigest;
    bool hasLeftInPlace() const { return !leftInPlaceDigest.isEmpty(); }

    static inline const QString kClassName = QStringLiteral("QVFileBackupInfo");
    QString className() const override { return kClassName; }
    void encode(tw::KeyedArchiver &archiver) const override;
    static tw::ArchivablePtr decode(tw::KeyedUnarchiver &unarchiver);

private:
    std::weak_ptr<QVFilesBackupUnit> m_owner;
};

using QVFileBackupInfoPtr = std::shared_ptr<QVFileBackupInfo>;
