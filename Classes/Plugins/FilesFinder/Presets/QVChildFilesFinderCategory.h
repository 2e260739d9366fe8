#pragma once
// A files finder preset: one search (a predicate in the editor's language,
// the folder to search, a result limit, the texts that explain it) and, once
// searched, its results. Presets hang in groups (QVParentFilesFinderCategory);
// a group owns its presets, a preset refers back to its group weakly.
//
// Two subclasses answer a fixed predicate on every read: Old Movies
// (OPXChildFilesFinderCategoryOldMovies) and Old Music
// (QVChildFilesFinderCategoryOldMusic); a predicate stored into them stays in
// the field but is never answered.
//
// Threads: fields are plain values, set on the main thread and read by the
// search's result pass while no one changes them (the search sets them up
// before it starts); filteredFiles is replaced under the preset's own lock.
//
// Archive keys, in the order written: "parentFilesFinderCategory" (the group),
// "iconName", "files", "filteredFiles", "tempFilesForRemoveWhileScanning",
// "name", "wasScaned", "searchURL", "filesFinderSubcategory",
// "searchPredicate" (a QVArchivedPredicate holding the predicate's text),
// "filesCountLimitOfSearch". Decoding does not follow the group reference:
// the group sets each decoded preset's parent. A stored predicate that does
// not parse gives the default predicate of a new custom preset (logged).

#include "Classes/Plugins/FilesFinder/OPXFilesFinderItem.h"
#include "Platform/Foundation/Archivable.h"
#include "Platform/Foundation/Predicate.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QVParentFilesFinderCategory;

namespace tw {
class KeyedUnarchiver;
}

// A predicate inside a keyed archive: its text under "predicateFormat".
class QVArchivedPredicate : public tw::Archivable {
public:
    explicit QVArchivedPredicate(QString format = {}) : m_format(std::move(format)) {}
    QString format() const { return m_format; }
    QString className() const override { return QStringLiteral("QVArchivedPredicate"); }
    void encode(tw::KeyedArchiver &archiver) const override;
    static void registerArchiveClass();

private:
    QString m_format;
};

class QVChildFilesFinderCategory : public tw::Archivable {
public:
    using Ptr = std::shared_ptr<QVChildFilesFinderCategory>;
    using Items = QList<OPXFilesFinderItem::Ptr>;

    QVChildFilesFinderCategory();
    ~QVChildFilesFinderCategory() override;

    bool wasScaned = false;
    bool hasOtherPredicatesExceptPathAndExtension = false;
    qint32 filesFinderSubcategory = 0;
    qint32 allOrAnyPredicateOperation = 0;
    Items files;
    std::weak_ptr<QVParentFilesFinderCategory> parentFilesFinderCategory;
    QString iconName;
    QString name;
    QUrl searchURL;
    Items tempFilesForRemoveWhileScanning;
    QList<int> operationsWithFilePath;
    QStringList pathesForOperationsWithFilePath;
    QList<int> operationsWithFileExtension;
    QStringList subExtensionsForOperationsWithFileExtension;
    QStringList arrayWithStringsThatExplainFilesSearching;
    quint64 filesCountLimitOfSearch = 1000;
    QDateTime lastYearDate; // invalid: no age limit
    QString localizedDescription;

    virtual tw::Predicate searchPredicate() const { return m_searchPredicate; }
    void setSearchPredicate(const tw::Predicate &predicate) { m_searchPredicate = predicate; }
    // What was stored, even in the presets with a fixed predicate.
    tw::Predicate storedSearchPredicate() const { return m_searchPredicate; }

    Items filteredFiles() const;
    void setFilteredFiles(const Items &items);

    std::shared_ptr<QVParentFilesFinderCategory> parent() const { return parentFilesFinderCategory.lock(); }

    // The name through the string table ("" without a name).
    QString localizedName() const;
    // The how-to steps from the main bundle's "<name>.plist" resource; empty
    // without one.
    QStringList localizedSteps() const;
    bool hasPathPredicate() const { return !pathesForOperationsWithFilePath.isEmpty(); }
    bool hasExtensionPredicate() const { return !subExtensionsForOperationsWithFileExtension.isEmpty(); }

    void removeAllDataSource();
    void cleanFilteredFiles();
    Items filesWithSelectionState(qint64 state) const;
    Items filesToRemove() const { return filesWithSelectionState(OPXQuickCleanupItem::Checked); }

    QString className() const override;
    QStringList classHierarchy() const override;
    void encode(tw::KeyedArchiver &archiver) const override;
    static void registerArchiveClasses();

protected:
    struct PlainInit {};
    explicit QVChildFilesFinderCategory(PlainInit);
    void decodeFrom(tw::KeyedUnarchiver &unarchiver);

private:
    tw::Predicate m_searchPredicate;
    mutable QMutex m_filteredMutex;
    Items m_filteredFiles;
};

class OPXChildFilesFinderCategoryOldMovies : public QVChildFilesFinderCategory {
public:
    OPXChildFilesFinderCategoryOldMovies();
    tw::Predicate searchPredicate() const override;
    static tw::Predicate predicateForVideoWithMinSizeMegabytes(long megabytes);
    QString className() const override;
    QStringList classHierarchy() const override;

private:
    friend class QVChildFilesFinderCategory;
    explicit OPXChildFilesFinderCategoryOldMovies(PlainInit plain) : QVChildFilesFinderCategory(plain) {}
    void setup();
};

class QVChildFilesFinderCategoryOldMusic : public QVChildFilesFinderCategory {
public:
    QVChildFilesFinderCategoryOldMusic();
    tw::Predicate searchPredicate() const override;
    static tw::Predicate predicateForAudioWithMaxSizeMegabytes(long megabytes);
    QString className() const override;
    QStringList classHierarchy() const override;

private:
    friend class QVChildFilesFinderCategory;
    explicit QVChildFilesFinderCategoryOldMusic(PlainInit plain) : QVChildFilesFinderCategory(plain) {}
    void setup();
};
