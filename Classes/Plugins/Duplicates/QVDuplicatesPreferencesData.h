#pragma once
// The Duplicates Finder's settings: the minimum size of the files the search
// compares (only files strictly larger take part), the unit the settings pane
// shows it in (0 bytes, 1 KB, 2 MB, 3 GB, 4 TB; 1000 to the power of the
// index), and the ignore list (an entry beginning with "/" is a folder path,
// any other entry a file or folder name).
//
// Stored as a keyed archive of class "QVDuplicatesPreferencesData" with the
// keys "minFileSizeInBytes" (a double), "fileSizeUnitIndex" (an integer) and
// "listOfFoldersForIgnoringWhilSearchFiles" (an array of strings). Decoding
// drops the version-control names ".svn", ".bzr", ".git", ".hg", "CVS" and
// "CVSROOT" from the list (exact, case-sensitive, every occurrence); a missing
// list stays missing (hasIgnoreList() false), which the search reads as empty.
//
// Every accessor is safe from any thread: the settings pane changes the record
// on the main thread while a search reads it on its own.

#include "Platform/Foundation/Archivable.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <memory>

namespace tw {
class KeyedUnarchiver;
}

class QVDuplicatesPreferencesData : public tw::Archivable {
public:
    using Ptr = std::shared_ptr<QVDuplicatesPreferencesData>;

    // Minimum 0, unit 0, the list ".DS_Store", "/System", "/Library".
    QVDuplicatesPreferencesData();

    qint64 minFileSizeInBytes() const { return m_minFileSizeInBytes.load(); }
    void setMinFileSizeInBytes(qint64 value) { m_minFileSizeInBytes.store(value); }
    quint64 fileSizeUnitIndex() const { return m_fileSizeUnitIndex.load(); }
    void setFileSizeUnitIndex(quint64 value) { m_fileSizeUnitIndex.store(value); }
    // Empty when the record has no list.
    QStringList listOfFoldersForIgnoringWhilSearchFiles() const;
    void setListOfFoldersForIgnoringWhilSearchFiles(const QStringList &list);
    bool hasIgnoreList() const;
    // Removes the list altogether (as a decoded archive without the key).
    void clearIgnoreList();

    QString className() const override { return QStringLiteral("QVDuplicatesPreferencesData"); }
    void encode(tw::KeyedArchiver &archiver) const override;
    static Ptr decode(tw::KeyedUnarchiver &unarchiver);

    // The stored form, and back: null for data that is not such an archive.
    QByteArray archivedData() const;
    static Ptr fromArchivedData(const QByteArray &data);

    // The names decoding removes from the list.
    static const QStringList &strippedNames();

private:
    std::atomic<qint64> m_minFileSizeInBytes{0};
    std::atomic<quint64> m_fileSizeUnitIndex{0};
    mutable QMutex m_mutex; // guards the list
    QStringList m_list;
    bool m_hasList = true;
};
