#pragma once
// The files finder's presets and the rules around them, free of widgets: the
// preset tree (three built-in groups made anew at every start, the custom
// presets read from "filesFinder.plist"), the names of added and duplicated
// presets, the path and extension filters a search applies to each result,
// the result cuts of the "latest"/"largest" presets, and the translation of a
// preset's predicate into the metadata query (editPredicate).
//
// Owned by the tool (QVFilesFinderPlugin). Main thread, except the filters,
// which the search's result pass calls on its serial queue while the
// selected preset is not being changed.

#include "Classes/Plugins/FilesFinder/Presets/QVParentFilesFinderCategory.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Predicate.h"

#include <QDateTime>
#include <QMap>
#include <QVariant>

#include <functional>

class QVFilesFinderModel {
public:
    using GroupPtr = QVParentFilesFinderCategory::Ptr;
    using PresetPtr = QVChildFilesFinderCategory::Ptr;
    using Items = QVChildFilesFinderCategory::Items;

    // How path and extension conditions combine (allOrAnyPredicateOperation).
    enum CombineMode : qint32 { SingleCondition = 0, AllConditions = 1, AnyCondition = 2 };
    // Operation codes of path and extension conditions.
    enum Operation : int { BeginsWith = 1, Contains = 2, EndsWith = 3, Is = 4, IsNot = 5 };

    // One year of 365.2422 days: the age limit of the old-file presets.
    static constexpr qint64 kOneYearInSeconds = 31556926;

    QVFilesFinderModel();

    // --- The tree -----------------------------------------------------------
    // Builds the three built-in groups (age limits one year before now, by
    // tw::Clock) and reads the custom presets.
    void createFilesFinderTree();
    void loadVideoFiles();
    void loadAudioFiles();
    void loadOtherFiles();
    void loadCustomPresetsFiles();
    GroupPtr createVideoCategory() const;
    GroupPtr createAudioCategory() const;
    GroupPtr createOtherFiles() const;

    GroupPtr videoFiles() const { return m_videoFiles; }
    GroupPtr audioFiles() const { return m_audioFiles; }
    GroupPtr otherFiles() const { return m_otherFiles; }
    GroupPtr customPresetsFiles() const { return m_customPresetsFiles; }
    // "4files4" Video, "3files3" Audio, "2files2" Other, "1files1" Custom.
    QMap<QString, GroupPtr> allFiles() const { return m_allFiles; }
    // The groups in the outline's order: Video, Audio, Other, Custom Presets.
    QList<GroupPtr> groups() const;

    PresetPtr selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const PresetPtr &preset) { m_selectedCategory = preset; }

    // --- The presets file ---------------------------------------------------
    // The file's root object; invalid when there is no file or it is no keyed
    // archive.
    QVariant unarchiveAllFilesDictionary() const;
    // Writes the four groups; false with *error when the file could not be
    // written.
    bool savePluginSettings(tw::Error *error = nullptr) const;

    // --- Built-in predicates (editor language) ------------------------------
    static tw::Predicate predicateForAllMoviesSubcategoryAnd25LatestMoviesSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes);
    static tw::Predicate predicateForShortVideosSubcategoryWithFileSizeInBytesLessThan(qint64 bytes);
    static tw::Predicate predicateForOldest100MusicSubcategoryAnd50LatestMusicSubcategoryWithFileSizeInBytesLessThan(qint64 upper, qint64 lower);
    static tw::Predicate predicateForAudiobooksMusicSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes);
    static tw::Predicate predicateForOldPhotosSubcategoryWithFileSizeInBytesGraterThan(qint64 bytes, double seconds);
    static tw::Predicate predicateFor50LargestDocumentsSubcategoryAnd50ResentDocumentsSubcategory();
    static tw::Predicate predicateFor50LargestArchivesSubcategory();
    static tw::Predicate predicateForApplicationsSubcategory();

    // --- Custom presets -----------------------------------------------------
    GroupPtr generateCustomPresetsFiles() const;
    static tw::Predicate defaultPredicateForNewCustomPresetSubcategory();
    QString nameForNewCustomPresetCategory() const;
    QString nameForNewCustomPresetCategoryDuplicatesFromFilesCategoryWithName(const QString &displayedName) const;
    bool hasCustomPresetName() const;
    QStringList arrayOfStringsWithNumbersOfCustomPresetsNames() const;
    static bool stringIsUnsignedNumberMoreThanOne(const QString &text);
    bool hasCustomPresetCategoryWithName(const QString &name) const;
    QStringList arrayOfStringsWithNumbersAfterCustomPresetsCategoryName(const QString &stem) const;
    // The free number among those in use (at least one), by the numbers'
    // integer values.
    static qint64 freeNumber(const QStringList &sortedNumbers);

    // --- Path and extension filters -----------------------------------------
    // With the selected preset's combine mode (no preset: mode 0).
    bool canAddElementWithFullPathFilteringBySubPathes(const QString &path, const QStringList &values,
                                                       const QList<int> &codes) const;
    bool canAddElementWithFullPathFilteringByExtensionSubstrings(const QString &path, const QStringList &values,
                                                                 const QList<int> &codes) const;
    static bool filterPath(const QString &path, const QStringList &values, const QList<int> &codes, qint32 mode);
    static bool filterExtension(const QString &path, const QStringList &values, const QList<int> &codes, qint32 mode);
    // One code's test on a text (the path or its extension); false for an
    // unknown code.
    static bool testOperation(int code, const QString &text, const QString &value);
    // The extension of the path's last component (after its final dot; none
    // for a name that only starts with a dot).
    static QString pathExtension(const QString &path);

    // --- Result cuts --------------------------------------------------------
    // Where a cut sends its surplus (the results list); by default the items
    // are taken out of the selected preset's files.
    void setRemoveResultsHandler(std::function<void(const Items &)> handler) { m_removeResults = std::move(handler); }
    void editResultsOfCategory(quint64 kind, qint32 subcategory);
    // key: "lastAccessDate" or "size".
    void sortFilesByKey(const QString &key, bool ascending, quint64 count);

    // --- The metadata query -------------------------------------------------
    // Translates the predicate into the query and records the preset's
    // combine mode, its other-conditions flag and its path and extension
    // conditions (lists replaced, not appended to). Values are never changed.
    tw::Predicate editPredicate(const tw::Predicate &predicate);
    static tw::Predicate editPredicate(const tw::Predicate &predicate, QVChildFilesFinderCategory &preset);
    static QString determineAccessDateKey();

private:
    PresetPtr makePreset(qint32 number, const GroupPtr &group) const;

    GroupPtr m_videoFiles;
    GroupPtr m_audioFiles;
    GroupPtr m_otherFiles;
    GroupPtr m_customPresetsFiles;
    QMap<QString, GroupPtr> m_allFiles;
    PresetPtr m_selectedCategory;
    QDateTime m_lastYearDate;
    std::function<void(const Items &)> m_removeResults;
};
