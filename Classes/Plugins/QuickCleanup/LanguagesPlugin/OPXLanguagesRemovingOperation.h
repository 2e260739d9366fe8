#pragma once
// Removes the marked languages: every localisation folder of each marked
// QVLanguageObject, in every application found, is moved into the restore
// point (needBackup) or removed as root; folders that an application running
// now is using (its current language is that language) are busy and left
// alone.
//
// Each folder's request carries what the scan listed of it
// (QVApplicationLocalizationFile::listedEntryFor), so only that goes: a file
// made or moved into the folder since stays, and so does a folder that is no
// longer the one listed.
//
// The progress counts folders. Each answer (main thread) is logged when it
// failed, adds what the helper says stayed to its item's outcome
// (OPXQuickCleanupItem::removalOutcome, for the closing text), drops the
// folder from its entry, an emptied entry from its item, and hands an
// emptied item to didRemoveHandler (with the first error of its folders, if
// any); the last answer calls completionHandler and resigns the progress. An
// item with busy folders is never emptied and stays. When every folder is
// busy there is nothing to send: the removal completes at once.
//
// The set of running applications is read once, when the removal starts.

#include "Classes/Plugins/QuickCleanup/Operations/OPXBaseRemovingOperation.h"
#include "QVLanguageObject.h"

#include <QHash>
#include <QSet>

class OPXLanguagesRemovingOperation : public OPXBaseRemovingOperation {
public:
    struct Folder {
        QVApplicationLocalizationFile::Ptr entry;
        QVLanguageObject::Ptr item;
    };

    OPXLanguagesRemovingOperation();
    ~OPXLanguagesRemovingOperation() override;

    // Folders to remove of one item (path → entry and item); busy ones go to `busy`.
    QHash<QString, Folder> pathesForLanguageObject(const QVLanguageObject::Ptr &item, QStringList *busy) const;
    QHash<QString, Folder> pathesForApplication(const QVApplicationLocalizationFile::Ptr &entry,
                                                const QVLanguageObject::Ptr &item, QStringList *busy) const;
    qint64 countOfApplicationLocalizationFilesInArray(const QList<OPXQuickCleanupItem::Ptr> &items) const;
    bool isLanguagePathBussyForApplication(const QVApplicationLocalizationFile::Ptr &entry) const;

    // Whether an application with this (non-empty) identifier runs now.
    static bool applicationIsRunningNow(const QString &bundleIdentifier);
    // The display name of the language the application at this path uses for
    // the current user; empty when the bundle cannot be read.
    static QString getCurrentLocaleNameOrIfNotExistsLocaleIdentifierUsedByApplicationWithPath(const QString &applicationPath);

    void main() override;

protected:
    void removalWillComplete() override;

private:
    void removeLanguages();
    void folderDidFinish(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo);

    QHash<QString, Folder> m_folders;                  // set by main() before any request
    QHash<QString, tw::OptionalError> m_firstErrors;   // item name → first failure (main thread)
    std::optional<QSet<QString>> m_runningIdentifiers; // read once per removal
};
