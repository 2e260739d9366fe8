#pragma once
// The file work of the duplicates search, on the operation's own thread.
//
// The walk (determineGroupsOfFileSizesInDirectoryWithURL) lists the search
// folder deeply, leaving out hidden entries, package contents, packages and
// project folders (a folder holding one of the marker names) with everything
// below them, the product's support folder, ignored folders (ignore-list
// entries that begin with "/") and entries named like an ignore-list entry
// without "/" (a folder with its subtree). It keeps regular files strictly
// larger than the minimum size (read afresh for every file), one path per
// (device, inode) so that hard links are one file, and groups them by exact
// size; sizes held by one file are dropped. Symbolic links, devices and pipes
// never take part. Each folder's entries are taken in name order, so every
// list is in path order, whatever order the file system lists them in.
//
// The comparison (duplicateSetsInSizeGroup) splits one size group into sets of
// files whose whole contents are equal: first by the sample digest (the MD5 of
// the first 1,024 and the last 2,048 bytes, which for files of at most 3,072
// bytes is the whole file), then, for larger files, by reading the candidates
// side by side and comparing their bytes. Only files sharing a size and a
// sample are read whole, each once. A file that cannot be read, or that
// changed since the walk, joins no set.
//
// Nothing is reported; cancellation ends the walk or the comparison early
// with what was found so far.

#include "Classes/Plugins/Duplicates/QVDuplicatesPreferencesData.h"
#include "Platform/Foundation/Operation.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>
#include <sys/types.h>
#include <time.h>
#include <vector>

class OPXDuplicatesFinderBaseOperation : public tw::Operation {
public:
    // One file of the walk, with the facts a later removal checks again.
    struct FileRef {
        QString path;
        QByteArray nativePath;
        qint64 size = 0;
        dev_t device = 0;
        ino_t inode = 0;
        timespec modificationTime{};
    };
    using SizeGroup = std::vector<FileRef>;
    // Ascending size; every list in walk order.
    using SizeGroups = std::map<qint64, SizeGroup>;

    // Reads the ignore list of `settings` (the facade's record when null) and
    // keeps the record for the minimum size. `supportFolder` is always ignored
    // (the product's support folder when empty).
    explicit OPXDuplicatesFinderBaseOperation(QVDuplicatesPreferencesData::Ptr settings = nullptr,
                                              QString supportFolder = {});
    ~OPXDuplicatesFinderBaseOperation() override;

    QUrl searchURL() const;
    void setSearchURL(const QUrl &url);

    QStringList ignorableFolders() const { return m_ignorableFolders; }
    QStringList ignorableFiles() const { return m_ignorableFiles; }
    static const QStringList &markerNames();

    SizeGroups determineGroupsOfFileSizesInDirectoryWithURL(const QString &folder);

    // Whether the entry takes part; *skip is set when its contents are to be
    // left out (untouched otherwise).
    bool checkURL(const QString &path, bool isDirectory, bool *skip) const;
    bool checkOnIgnore(const QString &path) const;
    // The component rule of one ignore folder against a path, for a search
    // rooted at `searchFolder`.
    static bool checkUrlInIgnoreList(const QString &path, const QString &ignoreFolder, const QString &searchFolder);
    // A folder with an extension whose Contents/Info.plist is a dictionary
    // with at least one entry.
    static bool checkOnPackage(const QString &path);
    // A folder that directly holds an entry named exactly like a marker.
    static bool checkOnSCM(const QString &path);
    bool checkFileSize(qint64 size, bool isDirectory) const;
    static void cleanResults(SizeGroups &groups);
    static QStringList urlsOfIgnoreFoldersFromArray(const QStringList &list);
    static QStringList ignorableFilesFromArray(const QStringList &list);

    // The 32-digit upper-case sample digest; nullopt for a folder, a file that
    // cannot be opened or read, or anything but a regular file.
    static std::optional<QString> MD5SampleForURL(const QString &path);
    // Both sample digests exist and are equal.
    static bool fileWithPath(const QString &path, const QString &otherPath);

    // The sets (of at least two indices into `files`, ascending) whose
    // contents are equal, ordered by their first member.
    std::vector<std::vector<int>> duplicateSetsInSizeGroup(const SizeGroup &files) const;

    // Files of at most this many bytes are compared by their sample alone.
    static constexpr qint64 kWholeSampleSize = 3072;

protected:
    QVDuplicatesPreferencesData::Ptr settings() const { return m_settings; }

private:
    std::vector<std::vector<int>> equalContents(const SizeGroup &files, const std::vector<int> &candidates) const;

    QVDuplicatesPreferencesData::Ptr m_settings;
    QStringList m_ignorableFolders;
    QStringList m_ignorableFiles;
    QString m_searchRoot; // the folder of the walk under way
    mutable QMutex m_mutex;
    QUrl m_searchURL;
};
