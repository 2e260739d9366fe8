#pragma once
// The universal-binary cleaner's scan: walks the searched folders (hidden
// items skipped, packages not entered) and offers every application bundle,
// other bundle or framework whose executable thinning would shrink
// (QVBinaryFile). Bundles below the support folder, and bundles whose
// identifier matches a black-list pattern (a whole-string regular
// expression), are passed over. The black list is the main bundle's
// "QVBinariesCutterBlackList.plist" array followed by the main bundle's own
// identifier, read when the operation is made.
//
// Configure before queueing; the routine runs on the queue's worker thread.

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"

#include <QUrl>

class OPXBinariesCutterScanOperation : public OPXQuickCleanupOperation {
public:
    OPXBinariesCutterScanOperation();

    QStringList binariesCutterBlackList() const;
    QStringList listOfFoldersForSearchBinaries() const;
    void setListOfFoldersForSearchBinaries(const QStringList &folders);

    bool isBundlePathContainedInBinariesCutterBlackList(const QUrl &bundleURL) const;
    // Sets the progress's total to the number of entries below the folders.
    void updateProgress();
    // Examines the entries below one folder.
    void scanDirectory(const QString &folder);

protected:
    void run() override;

private:
    mutable QMutex m_configMutex;
    QStringList m_blackList;
    QStringList m_folders;
    QString m_supportFolder;
};
