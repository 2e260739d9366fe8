#pragma once
// The languages cleaner's scan: finds the localisation folders (".lproj")
// inside the applications below the searchable folders and groups them by
// language into QVLanguageObject items. Languages of the retain list and the
// "Base" localisation are never offered; applications whose identifier
// matches a black-list pattern (a whole-string regular expression), the
// application itself (by file name) and anything below the support folder
// are not examined; folders of size 0 are passed over, and so is every
// ".lproj" that is no folder (a file, a link) or whose name is no language ICU
// knows ("Letter.lproj" of a template).
//
// Each language is handed to the delegate at its first folder and keeps
// growing (more entries, larger size) while the scan goes on. Configure
// before queueing; the routine runs on the queue's worker thread.

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"
#include "QVLanguageObject.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <QUrl>

class OPXLanguageCleanupOperation : public OPXQuickCleanupOperation {
public:
    OPXLanguageCleanupOperation();

    QStringList listOfSearchableFolders() const;
    void setListOfSearchableFolders(const QStringList &folders);
    QStringList blackListOfBundles() const;
    void setBlackListOfBundles(const QStringList &patterns);
    // Lower-case language codes to keep.
    QStringList stopListOfLocaleIdentifiers() const;
    void setStopListOfLocaleIdentifiers(const QStringList &codes);
    // Further codes to keep, read by the run itself on its worker thread
    // (the keyboard layouts: reading them starts outside programs, which must
    // not hold up the caller) and added to the stop list.
    using CodesReader = std::function<QSet<QString>()>;
    void setAdditionalStopListReader(CodesReader reader);

    // The languages found by the current or last run, by display name.
    QHash<QString, QVLanguageObject::Ptr> foundedResults() const;

    bool needToRetainLocalIdentifier(const QString &base) const;
    bool isBundleIdentifierInBlackList(const QString &bundleIdentifier) const;
    // Every entry below the searchable folders (hidden items skipped,
    // packages not entered), folder after folder.
    QStringList itemsWhichWillbeCompared() const;
    // The ".lproj" folders anywhere below the path (nested bundles included).
    static QStringList searchAllLPROJFoldersInPath(const QString &path);
    void searchLocalizationStringsInThePathToApp(const QString &applicationPath);

protected:
    void run() override;

private:
    mutable QMutex m_configMutex;
    QStringList m_folders;
    QStringList m_blackList;
    QStringList m_stopList;
    CodesReader m_additionalStopList;
    QHash<QString, QVLanguageObject::Ptr> m_results;
};
