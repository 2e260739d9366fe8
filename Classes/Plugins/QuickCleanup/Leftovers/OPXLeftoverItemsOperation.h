#pragma once
// The leftovers scan: what applications that are no longer installed left in
// the user's Library. The preference files of the Preferences folder name the
// candidates (a file's name is its application's bundle identifier); an
// identifier of an installed application or of a bundle inside one, or one
// containing an entry of the bundle ignore list, or one of the product's own
// (OPXProductFiles.h), is passed over; for each other identifier the related
// places that exist are gathered (its preference files, saved window state,
// sandbox container and Application Support folder) and reported as one
// unmarked OPXLeftoverItem holding all their paths.
//
// Application Support folders are matched by the identifier exactly or, unless
// strictApplicationSupportSearch is on, by an application name within edit
// distance 3 of the folder's name (both at least 5 characters long). A folder
// taken by a fuzzy match leaves the free list, so no later identifier claims
// it; folders named in ignoreList() ("AddressBook") are never taken. Nor does
// the fuzzy match ever take a folder that belongs to an installed application
// or to a bundle inside one (named after its name or identifier, exactly in
// any letter case or within the same fuzzy distance, or holding its maker's
// name as a word): such a folder is passed over and the match looks on.
//
// Built to be derived from: a subclass may point the folders elsewhere, set
// its own ignore lists, switch the fuzzy match off and call the gathering and
// ignore tests for one application at a time. isApplicationForBundleIdentifier-
// Present() is the lookup of installed applications (a snapshot of the
// application folders taken at its first use).
//
// Threads: created on the main thread; run() and the gathering run on a
// worker thread; every accessor is safe from any thread.

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"
#include "Platform/LaunchServices/InstalledApplications.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <optional>

class OPXLeftoverItemsOperation : public OPXQuickCleanupOperation {
public:
    OPXLeftoverItemsOperation();
    ~OPXLeftoverItemsOperation() override;

    bool strictApplicationSupportSearch() const { return m_strict.load(); }
    void setStrictApplicationSupportSearch(bool strict) { m_strict.store(strict); }

    // Identifiers containing one of these (ignoring case) are never leftovers.
    QStringList bundlesignoreList() const;
    void setBundlesignoreList(const QStringList &list);

    QUrl preferencesURL() const;
    void setPreferencesURL(const QUrl &url);
    // Base of "Saved Application State" and "Containers".
    QUrl libraryFolder() const;
    void setLibraryFolder(const QUrl &url);
    // Setting it lists the folder's entries again as the free list.
    QUrl applicationSupportURL() const;
    void setApplicationSupportURL(const QUrl &url);
    // The Application Support entries still free for a fuzzy match, in
    // listing order (by name).
    QList<QUrl> applicationSupportContents() const;

    // The URLs of the related places that exist. An empty name stands for the
    // last "."-separated part of the identifier.
    QSet<QUrl> gatherRelatedURLsForBundleIdentifier(const QString &bundleIdentifier,
                                                    const QString &bundleName = QString());
    std::optional<QUrl> findInApplicationSupportForBundleIdentifier(const QString &bundleIdentifier,
                                                                    const QString &applicationName);
    // libraryFolder/subfolder/identifier[.extension] when it exists.
    std::optional<QUrl> findInSubLibraryFolder(const QString &subfolder, const QString &bundleIdentifier,
                                               const QString &pathExtension) const;
    void removeFolderFromApplicationSupportDirectory(const QUrl &url);

    bool isBundleIdentifierInIgnoreList(const QString &bundleIdentifier) const;
    QSet<QString> listOfBundlesIdentifiers() const;
    // The identifier a preference file stands for, or an empty string:
    // com.vendor.App.plist and com.vendor.App.LSSharedFileList.plist give
    // com.vendor.App; loginwindow.plist and com.vendor.plist give none.
    static QString bundleIdentifierForURL(const QUrl &url);
    virtual bool isApplicationForBundleIdentifierPresent(const QString &bundleIdentifier);
    // Whether an Application Support folder of this name belongs to an
    // installed application (see above).
    bool isFolderOfInstalledApplication(const QString &folderName);

    // Makes the unmarked leftover item of these paths and reports it.
    void didFoundItems(const QSet<QString> &paths, const QString &bundleIdentifier);

protected:
    void run() override;

private:
    static QList<QUrl> listApplicationSupport(const QUrl &folder);
    // m_installed, taken at the first call; under m_mutex.
    const tw::InstalledApplications &installedLocked();

    mutable QMutex m_mutex; // guards the values below except the free list
    QStringList m_bundlesIgnoreList;
    QUrl m_preferencesURL;
    QUrl m_libraryFolder;
    QUrl m_applicationSupportURL;
    std::optional<tw::InstalledApplications> m_installed;
    std::optional<QStringList> m_installedNames; // names and identifiers of m_installed
    QStringList m_installedMakers;               // makers of m_installed, with m_installedNames

    mutable QMutex m_contentsMutex; // the free list's own lock
    QList<QUrl> m_applicationSupportContents;

    std::atomic<bool> m_strict{false};
};
