/*
 * Decides which localisation folders of the checked languages may go, sends one removal request
 * for each and settles the answers. main() fills the set of running identifiers and then
 * m_folders, posts the sending to the main thread and waits. Each answer finds its folder by path
 * in m_folders, which stays unchanged during the removal while the entries and languages it points
 * to shrink. The last answer completes the removal, or a posted call does so when there is nothing
 * to send.
 */
#include "OPXLanguagesRemovingOperation.h"

#include "OPXLanguageNames.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/LaunchServices/RunningApplications.h"

#include <QDir>

namespace {

// Carries the m_folders key through a request, so that its answer can be matched to the folder.
const QString kPathKey = QStringLiteral("path");

} // namespace

OPXLanguagesRemovingOperation::OPXLanguagesRemovingOperation() = default;
OPXLanguagesRemovingOperation::~OPXLanguagesRemovingOperation() = default;

bool OPXLanguagesRemovingOperation::applicationIsRunningNow(const QString &bundleIdentifier)
{
    // An application without an identifier counts as not running, and the system is not asked
    // about it.
    return !bundleIdentifier.isEmpty() &&
           !tw::RunningApplications::shared()->runningApplicationsWithBundleIdentifier(bundleIdentifier).isEmpty();
}

QString OPXLanguagesRemovingOperation::getCurrentLocaleNameOrIfNotExistsLocaleIdentifierUsedByApplicationWithPath(
    const QString &applicationPath)
{
    if (!QDir(applicationPath).exists())
        return {};
    const QString localization = tw::Bundle(applicationPath).preferredLocalizations().value(0);
    if (localization.isEmpty())
        return {};
    // Cut and named the way displayNameForLocalizationName treats a folder, because the result is
    // compared with an entry's language name: "pt_BR" is cut to "pt" and gives the name of "pt".
    const QString name = OPXLanguageNames::displayNameForCutName(localization.section(QLatin1Char('_'), 0, 0));
    return name.isEmpty() ? localization : name;
}

bool OPXLanguagesRemovingOperation::isLanguagePathBussyForApplication(const QVApplicationLocalizationFile::Ptr &entry) const
{
    const QString identifier = entry->bundleIdentifier();
    // During a removal the set read by main() answers; before that, as when folders are only
    // counted, the system is asked for each entry.
    const bool running = m_runningIdentifiers ? (!identifier.isEmpty() && m_runningIdentifiers->contains(identifier))
                                              : applicationIsRunningNow(identifier);
    // The bundle is read only for a running application. Display names are compared and not codes,
    // so an old-style "French" folder and a current localisation "fr" count as the same language.
    return running &&
           getCurrentLocaleNameOrIfNotExistsLocaleIdentifierUsedByApplicationWithPath(entry->urlToApp().toLocalFile()) ==
               entry->languageName();
}

QHash<QString, OPXLanguagesRemovingOperation::Folder>
OPXLanguagesRemovingOperation::pathesForApplication(const QVApplicationLocalizationFile::Ptr &entry,
                                                    const QVLanguageObject::Ptr &item, QStringList *busy) const
{
    QHash<QString, Folder> folders;
    // Decided once for the entry, since the test depends on the application and the language and
    // not on the single folder: either all of its folders are busy or none is.
    const bool isBusy = isLanguagePathBussyForApplication(entry);
    for (const QString &path : entry->pathsToLPROJDirectoriesOfLocalizationStringsOfApp()) {
        if (isBusy) {
            // Callers that only count pass null.
            if (busy)
                busy->append(path);
            continue;
        }
        folders.insert(path, Folder{entry, item});
    }
    return folders;
}

QHash<QString, OPXLanguagesRemovingOperation::Folder>
OPXLanguagesRemovingOperation::pathesForLanguageObject(const QVLanguageObject::Ptr &item, QStringList *busy) const
{
    QHash<QString, Folder> folders;
    // Merges the entry's folders into the result; a path already present would take the later
    // entry.
    for (const QVApplicationLocalizationFile::Ptr &entry : item->localizedApps())
        folders.insert(pathesForApplication(entry, item, busy));
    return folders;
}

qint64 OPXLanguagesRemovingOperation::countOfApplicationLocalizationFilesInArray(const QList<OPXQuickCleanupItem::Ptr> &items) const
{
    qint64 count = 0;
    for (const OPXQuickCleanupItem::Ptr &item : items) {
        // Items that are no languages are passed over, and busy folders do not count.
        if (auto language = std::dynamic_pointer_cast<QVLanguageObject>(item))
            count += pathesForLanguageObject(language, nullptr).size();
    }
    return count;
}

void OPXLanguagesRemovingOperation::main()
{
    QSet<QString> running;
    for (const tw::RunningApplication &application : tw::RunningApplications::shared()->runningApplications()) {
        if (!application.bundleIdentifier.isEmpty())
            running.insert(application.bundleIdentifier);
    }
    // Must be set before the folders are gathered below, because the busy test switches to this
    // set as soon as the optional holds a value, even an empty set.
    m_runningIdentifiers = running;

    // The folders counted are the folders sent.
    m_folders.clear();
    QStringList busy;
    for (const OPXQuickCleanupItem::Ptr &item : checkedItems()) {
        if (auto language = std::dynamic_pointer_cast<QVLanguageObject>(item))
            m_folders.insert(pathesForLanguageObject(language, &busy));
    }

    // The total is announced before anything is posted, so it stands before the first answer is
    // counted.
    beginProgress(m_folders.size());

    // Held by the posted call, which keeps the operation alive until it has run.
    auto self = std::static_pointer_cast<OPXLanguagesRemovingOperation>(shared_from_this());
    if (m_folders.isEmpty()) {
        // With no request there will be no answer to complete the removal, so it is completed from
        // here, on the main thread as in the other case.
        tw::dispatch::mainAsync([self]() { self->completeRemoval(); });
    } else {
        tw::dispatch::mainAsync([self]() { self->removeLanguages(); });
    }

    // Has to follow the posting, since the work it waits for starts there.
    waitForCompletion();
}

void OPXLanguagesRemovingOperation::removeLanguages()
{
    auto self = std::static_pointer_cast<OPXLanguagesRemovingOperation>(shared_from_this());
    // The handler holds the operation too, so late answers still find it alive.
    OPXRemovalRequests::Completion answer = [self](const QUrl &url, const tw::OptionalError &error,
                                                   const QVariantMap &userInfo) {
        self->folderDidFinish(url, error, userInfo);
    };
    // Each language's outcome is what this removal's answers say of it.
    for (const Folder &folder : std::as_const(m_folders))
        folder.item->setRemovalOutcome(std::nullopt);
    // A loop of its own, entered once every outcome is reset: a language can own several folders,
    // and a reset between two requests could wipe what an earlier answer had joined.
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it) {
        const QVariantMap userInfo{{kUserInfoItemKey, OPXQuickCleanupItem::toVariant(it.value().item)}, {kPathKey, it.key()}};
        // Only what the scan listed of the folder goes.
        sendRemoval(QUrl::fromLocalFile(it.key()), answer, userInfo, it.value().entry->listedEntryFor(it.key()));
    }
}

void OPXLanguagesRemovingOperation::folderDidFinish(const QUrl &url, const tw::OptionalError &error,
                                                     const QVariantMap &userInfo)
{
    // Counted on entry but acted on at the end, so the last folder's bookkeeping is done before
    // the removal completes.
    const bool last = countAnswer();

    // The path sent with the request is the exact key of m_folders; the URL only stands in when
    // the answer carries none.
    const QString path = userInfo.value(kPathKey, url.toLocalFile()).toString();
    if (error)
        logRemovalFailure(path, *error);

    const auto found = m_folders.constFind(path);
    if (found != m_folders.constEnd()) {
        const Folder folder = found.value();
        // What went of the folder and what the helper says stayed of it join
        // its language's outcome, for the closing text.
        joinPathOutcome(*folder.item, pathOutcome(userInfo, error.has_value(), folder.entry->folderSize(path)));
        // Later failures of the same language do not replace the first.
        if (error && !m_firstErrors.contains(folder.item->name()))
            m_firstErrors.insert(folder.item->name(), error);
        // Must come after the outcome is joined, because folderSize answers 0 once the folder is
        // dropped. False means that the entry has no folders left, so it leaves its language.
        if (!folder.entry->removeLocalizationFolder(path))
            folder.item->removeLocalizedApp(folder.entry);
        // With two applications of one folder each, the first answer leaves one entry and the
        // second empties the language and calls the handler. A busy folder keeps its entry, so the
        // handler is not called.
        if (folder.item->localizedApps().isEmpty()) {
            if (DidRemoveHandler handler = didRemoveHandler())
                handler(folder.item, m_firstErrors.value(folder.item->name()));
        }
    }

    if (last)
        completeRemoval();
}

void OPXLanguagesRemovingOperation::removalWillComplete()
{
    // Languages that keep folders (busy or not answered) now show what is left;
    // an emptied one keeps the size it had, which is what its removal freed.
    for (const Folder &folder : std::as_const(m_folders)) {
        // A language with several folders comes up once for each of them. One whose folders were
        // all busy is not in m_folders and has lost nothing.
        if (!folder.item->localizedApps().isEmpty())
            folder.item->calculateSize();
    }
}
