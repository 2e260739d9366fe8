/*
 * Removes the checked nodes' files, through a backup unit or directly, and keeps the tree in step
 * with what really went. The constructor reduces the nodes to distinct URLs, start() hands these
 * to a client, and each answer comes back to didRemove(), which settles the nodes of that path and
 * counts. When the count reaches the number of URLs, finish() cleans up the launchers' association
 * lines, closes the unit and emits finished(). The text functions only describe what will go or
 * has gone, for the user to read.
 */
#include "Classes/Plugins/Uninstaller/QVUninstallerRemoval.h"

#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanApplicationsOperation.h"
#include "Common/LUNUtil.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Backups/QVFileBackupsManager.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace {

// Both sides of a path comparison go through this, so "/A/B/" and "/A/./B" count as the same item
// as "/A/B".
QString cleanPath(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// Returns a reference to the pointer so that setClient() can assign it; null means that the
// standard client is used.
QVUninstallerRemoval::Client *&installedClient()
{
    static QVUninstallerRemoval::Client *client = nullptr;
    return client;
}

} // namespace

QVUninstallerRemoval::StandardClient::StandardClient(QVFileBackupsManager *backups, OPXFileManager *files)
    : m_backups(backups), m_files(files)
{
}

// A null manager from the constructor is replaced by the shared one at each call, not at
// construction, so creating the client does not itself create the shared manager.
QVFileBackupsManager *QVUninstallerRemoval::StandardClient::backups() const
{
    return m_backups ? m_backups : QVFileBackupsManager::sharedInstance();
}

OPXFileManager *QVUninstallerRemoval::StandardClient::files() const
{
    return m_files ? m_files : OPXFileManager::defaultFileManager();
}

QVFilesBackupUnitPtr QVUninstallerRemoval::StandardClient::createBackupUnit()
{
    return backups()->createBackupForPlugin({kOPXUninstallerPluginIdentifier,
                                             tw::localizedString(QStringLiteral("1111xx00xx1111-name")),
                                             QStringLiteral("Uninstaller_24x24")});
}

void QVUninstallerRemoval::StandardClient::moveIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls,
                                                         Completion completion)
{
    unit->makeBackupForURLs(urls, 1, [completion](const QUrl &url, const tw::OptionalError &error,
                                                  const QVariantMap &) { completion(url, error); });
}

void QVUninstallerRemoval::StandardClient::removeItems(const QList<QUrl> &urls, Completion completion)
{
    files()->removeItems(urls, [completion](const QUrl &url, const tw::OptionalError &error, const QVariantMap &) {
        completion(url, error);
    });
}

// Like moveIntoBackup(), but the entries seen by the scan go along, and the reply's details are
// turned into an outcome instead of being dropped.
void QVUninstallerRemoval::StandardClient::moveListedIntoBackup(const QVFilesBackupUnitPtr &unit,
                                                               const QList<QUrl> &urls,
                                                               const QList<tw::ListedEntry> &listed,
                                                               ListedCompletion completion)
{
    unit->makeBackupForURLs(
        urls, 1,
        [completion](const QUrl &url, const tw::OptionalError &error, const QVariantMap &info) {
            completion(url, error, tw::RemovalOutcome::fromReply(info));
        },
        {}, listed);
}

void QVUninstallerRemoval::StandardClient::removeListed(const QList<QUrl> &urls, const QList<tw::ListedEntry> &listed,
                                                       ListedCompletion completion)
{
    // Files are removed one call at a time, so that each can be given its own entry; each call
    // answers for its own URL.
    for (const QUrl &url : urls) {
        std::optional<tw::ListedEntry> entry;
        for (const tw::ListedEntry &candidate : listed) {
            // Compared as spelled, without cleaning: the constructor wrote the URL's own local
            // path into the entry for this. A URL without a match is sent with no entry.
            if (candidate.path == url.toLocalFile())
                entry = candidate;
        }
        files()->removeFile(
            url,
            [completion](const QUrl &answered, const tw::OptionalError &error, const QVariantMap &info) {
                completion(answered, error, tw::RemovalOutcome::fromReply(info));
            },
            {}, entry);
    }
}

void QVUninstallerRemoval::StandardClient::completeBackupUnit(const QVFilesBackupUnitPtr &unit)
{
    backups()->completeBackupUnit(unit);
}

void QVUninstallerRemoval::StandardClient::saveBackupIndex()
{
    backups()->saveBackupInfosIntoDisk();
}

// Default for clients that only know the plain calls: the entries are ignored and no outcome is
// reported, so didRemove() judges by the error alone.
void QVUninstallerRemoval::Client::moveListedIntoBackup(const QVFilesBackupUnitPtr &unit, const QList<QUrl> &urls,
                                                       const QList<tw::ListedEntry> &, ListedCompletion completion)
{
    moveIntoBackup(unit, urls, [completion](const QUrl &url, const tw::OptionalError &error) {
        completion(url, error, std::nullopt);
    });
}

void QVUninstallerRemoval::Client::removeListed(const QList<QUrl> &urls, const QList<tw::ListedEntry> &,
                                               ListedCompletion completion)
{
    removeItems(urls, [completion](const QUrl &url, const tw::OptionalError &error) {
        completion(url, error, std::nullopt);
    });
}

QVUninstallerRemoval::Client &QVUninstallerRemoval::client()
{
    // Created at the first use and kept for the rest of the program.
    static QVUninstallerRemoval::StandardClient standard;
    return installedClient() ? *installedClient() : standard;
}

void QVUninstallerRemoval::setClient(Client *client)
{
    // The pointer is stored as it is and not owned, so the client must outlive its use or be
    // replaced with null first.
    installedClient() = client;
}

// Collects one URL per distinct path, since the number of URLs is also the number of answers
// waited for. All nodes are kept in m_nodes, though, so two nodes for one path send one URL and
// are both settled by its answer.
QVUninstallerRemoval::QVUninstallerRemoval(const QList<QVFileSystemNode::Ptr> &checkedNodes, bool needBackup,
                                           QObject *parent)
    : QObject(parent), m_nodes(checkedNodes), m_needBackup(needBackup)
{
    QSet<QString> sent;
    for (const auto &node : checkedNodes) {
        // A node without a URL, such as a plug-in category, has no file to remove.
        if (node->URL().isEmpty())
            continue;
        const QString path = cleanPath(node->URL());
        if (sent.contains(path))
            continue;
        sent.insert(path);
        m_urls.append(node->URL());
        // Not every node has an entry, so this list may be shorter than the URLs and is matched by
        // path, never by position.
        if (std::optional<tw::ListedEntry> listed = node->removalEntry()) {
            listed->path = node->URL().toLocalFile();
            m_listed.append(*listed);
        }
    }
}

void QVUninstallerRemoval::start()
{
    // One unit for each URL; didRemove() compares the completed count with this total to know when
    // all answers are in.
    m_progress = LUNProgress::progressWithTotalUnitCount(m_urls.size());
    m_progress->setCancellable(false);
    // Paired with resignCurrent() in finish().
    m_progress->becomeCurrent();
    if (m_urls.isEmpty()) {
        QPointer<QVUninstallerRemoval> guard(this);
        // Posted rather than called, so finished() is not emitted from inside start() and a caller
        // may still connect after it.
        tw::dispatch::mainAsync([guard] {
            if (guard)
                guard->finish();
        });
        return;
    }
    // Answers may arrive after this object is deleted; the guarded pointer turns those into
    // nothing.
    QPointer<QVUninstallerRemoval> guard(this);
    auto completion = [guard](const QUrl &url, const tw::OptionalError &error,
                              const std::optional<tw::RemovalOutcome> &outcome) {
        if (guard)
            guard->didRemove(url, error, outcome);
    };
    if (m_needBackup) {
        m_unit = client().createBackupUnit();
        if (m_unit) {
            client().moveListedIntoBackup(m_unit, m_urls, m_listed, completion);
            return;
        }
    }
    client().removeListed(m_urls, m_listed, completion);
}

// Takes one answer and sorts it three ways: refused or partly kept, failed, or gone. The outcome
// is looked at before the error, because an item that stayed in part may come without an error and
// must not be counted as removed.
void QVUninstallerRemoval::didRemove(const QUrl &url, const tw::OptionalError &error,
                                     const std::optional<tw::RemovalOutcome> &outcome)
{
    if (m_finished)
        return;
    const QString path = cleanPath(url);
    QList<QVFileSystemNode::Ptr> settled;
    for (const auto &node : std::as_const(m_nodes)) {
        if (!node->URL().isEmpty() && cleanPath(node->URL()) == path)
            settled.append(node);
    }
    // Every answer counts, failures too; otherwise one error would leave the removal waiting for
    // ever. With three URLs, the third answer makes 3 of 3 and ends it.
    m_progress->setCompletedUnitCount(m_progress->completedUnitCount() + 1);
    if (outcome)
        m_kept.add(path, *outcome);
    if (outcome && (outcome->refused || outcome->keptAnything())) {
        // Not what the scan showed, or part of it stayed: the node stays,
        // unchecked, named in the closing text.
        for (const auto &node : std::as_const(settled))
            node->setCheckState(0);
        if (error)
            m_errors.append(*error);
        else
            m_removedBytes += outcome->removedBytes; // what went of it; the path is not among those removed
    } else if (error) {
        // After a plain error the node stays in the tree with its check mark unchanged.
        m_errors.append(*error);
    } else {
        m_removed.append(url);
        // Nodes of one path stand for the same file, so only the first one's size is added: two
        // nodes of 5 MB for one path count as 5 MB.
        m_removedBytes += settled.isEmpty() ? 0 : settled.first()->size();
        for (const auto &node : std::as_const(settled)) {
            // The parent lets go of the node, but m_nodes still holds it, which finish() needs to
            // find the launchers that went. A node without a parent has nothing to be taken from.
            if (QVFileSystemNode *parent = node->parent())
                parent->deleteChildNodes({node.get()});
        }
    }
    if (m_progress->completedUnitCount() >= m_progress->totalUnitCount())
        finish();
    OPXUninstallerScanApplicationsOperation::terminateApplicationAtURL(url);
}

namespace {

// The desktop ids of the launchers among `nodes` (those of `gone` alone,
// when given) whose lines go with them: ids no other applications folder
// still provides (a user's launcher overriding the system's entry of the
// same id leaves that entry, and what the lines say, in force).
QStringList launcherIdsGoing(const QList<QVFileSystemNode::Ptr> &nodes, const QSet<QString> *gone = nullptr)
{
    QStringList ids;
    QHash<QString, QStringList> providers;
    // The applications folders are read only when the first launcher turns up, and once for all of
    // them; a removal without launchers skips that work.
    bool looked = false;
    for (const auto &node : nodes) {
        const auto launcher = std::dynamic_pointer_cast<QVApplicationsRootNode>(node);
        // Nodes of another type and those without a desktop id are no launchers. An id already
        // collected is not looked up again.
        if (!launcher || launcher->desktopId().isEmpty() || ids.contains(launcher->desktopId()))
            continue;
        const QString path = QDir::cleanPath(launcher->path());
        if (gone && !gone->contains(path))
            continue;
        if (!looked) {
            providers = tw::XdgHandlerStore::desktopEntriesWithIds();
            looked = true;
        }
        if (!tw::XdgHandlerStore::providedElsewhere(providers, launcher->desktopId(), path))
            ids.append(launcher->desktopId());
    }
    return ids;
}

} // namespace

QString QVUninstallerRemoval::associationsTakenText(const QList<QVFileSystemNode::Ptr> &nodes)
{
    // Asked before the removal, so no set of vanished paths is given and every launcher among the
    // nodes is considered.
    const QStringList ids = launcherIdsGoing(nodes);
    if (ids.isEmpty())
        return {};
    QList<tw::XdgHandlerStore::ListChange> editable, refused;
    // A change with a reason for refusal is a list that cannot be edited; the text names the two
    // kinds apart.
    for (const tw::XdgHandlerStore::ListChange &change : tw::XdgHandlerStore::forgetting(ids))
        (change.refused.isEmpty() ? editable : refused).append(change);
    return tw::XdgHandlerStore::changesText(
        editable, refused,
        QStringLiteral("The lines naming its launchers go from these lists of file types' applications: %@."), true,
        false);
}

QString QVUninstallerRemoval::associationsRemovedText(const QList<tw::XdgHandlerStore::ListChange> &changed,
                                                      const QList<tw::XdgHandlerStore::ListChange> &notChanged)
{
    return tw::XdgHandlerStore::changesText(changed, notChanged, QStringLiteral("Associations removed from %@."), true,
                                            true);
}

// Ends the removal once. The order matters: association lines are changed first, their record goes
// into the unit, and only then is the unit completed and the index saved. Listeners are told last,
// when all results are in place.
void QVUninstallerRemoval::finish()
{
    if (m_finished)
        return;
    // Set before any work, so that a repeated call or a late answer returns at once.
    m_finished = true;
    // The user's lines naming a launcher that went go with it (where the
    // lists are the user's own files), held in the restore point.
    QSet<QString> gone;
    for (const QUrl &url : std::as_const(m_removed)) {
        const QFileInfo launcher(url.toLocalFile());
        // The disk decides, not the answer alone. exists() follows links and is false for a
        // dangling one, so isSymLink() is needed to see that the link itself is still there.
        if (!launcher.exists() && !launcher.isSymLink())
            gone.insert(cleanPath(url));
    }
    if (const QStringList ids = launcherIdsGoing(m_nodes, &gone); !ids.isEmpty()) {
        m_listChanges = tw::XdgHandlerStore::forgetDesktopIdsNoting(ids, m_listsNotChanged);
        // The changes are stored in encoded form with the unit, which has to happen before it is
        // completed below.
        if (m_unit && !m_listChanges.isEmpty()) {
            QStringList held;
            for (const tw::XdgHandlerStore::ListChange &change : std::as_const(m_listChanges))
                held.append(change.encoded());
            m_unit->setListChanges(held);
        }
    }
    // The restore point is no longer being filled, whatever the outcome.
    QVFilesBackupUnit::setBusy(m_unit, false);
    if (m_unit)
        client().completeBackupUnit(m_unit);
    client().saveBackupIndex();
    m_progress->resignCurrent();
    emit finished();
}

// Builds the sentences that tell the user what a removal will do. Each application is named either
// as removed or as a link, and may be named again as sharing files or, if it is no link, as
// running.
QString QVUninstallerRemoval::applicationsTakenText(const QList<QVFileSystemNode::Ptr> &applications)
{
    if (applications.isEmpty())
        return {};
    QStringList names;
    QStringList links;
    QStringList running;
    QStringList sharing;
    for (const auto &application : applications) {
        // Another node type gives null here: it is still named as removed, but cannot be reported
        // as sharing files.
        const auto node = std::dynamic_pointer_cast<QVApplicationsRootNode>(application);
        if (node && !node->sharedFilesKept().isEmpty())
            sharing.append(application->displayName());
        // A link to an application goes as a link: the application stays.
        if (QFileInfo(application->path()).isSymLink()) {
            links.append(application->displayName());
            // The link's target stays, so it is neither listed as removed nor checked for running
            // instances.
            continue;
        }
        names.append(application->displayName());
        // Only what runs from this very bundle is quit, not a copy elsewhere.
        if (OPXUninstallerScanApplicationsOperation::isRunningFromBundleAtURL(application->URL()))
            running.append(application->displayName());
    }
    // The count picks the wording and the names replace the placeholder afterwards: for A and B
    // the count is 2 and "%@" becomes "A, B".
    const auto sentence = [](const QString &key, const QStringList &listed, const QString &one, const QString &many) {
        return LUNUtil::pluralizedString(key, quint64(listed.size()), one, many)
            .replace(QStringLiteral("%@"), listed.join(QStringLiteral(", ")));
    };
    QStringList sentences;
    if (!names.isEmpty())
        sentences << sentence(QStringLiteral("ApplicationsRemovedNamed"), names,
                              QStringLiteral("%@ will be removed with its files."),
                              QStringLiteral("%@ will be removed with their files."));
    if (!links.isEmpty())
        sentences << sentence(QStringLiteral("ApplicationLinksRemovedNamed"), links,
                              QStringLiteral("%@ is a link: the link will be removed with its files, and the "
                                             "application it leads to stays."),
                              QStringLiteral("%@ are links: the links will be removed with their files, and the "
                                             "applications they lead to stay."));
    if (!sharing.isEmpty())
        sentences << sentence(QStringLiteral("ApplicationsSharingFilesNamed"), sharing,
                              QStringLiteral("%@ shares files with another installed application: those files "
                                             "stay."),
                              QStringLiteral("%@ share files with other installed applications: those files "
                                             "stay."));
    if (!running.isEmpty())
        sentences << sentence(QStringLiteral("RunningApplicationsNamed"), running,
                              QStringLiteral("%@ is running: it will be quit first."),
                              QStringLiteral("%@ are running: they will be quit first."));
    // Groups without a name add no sentence, so the text has between one and four, always in the
    // order above.
    return sentences.join(QLatin1Char(' '));
}
