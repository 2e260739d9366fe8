/*
 * Finds the applications in the scanned folders and builds a node for each, with the files that
 * belong to it as children; it also looks up and quits running copies of a bundle. run() walks the
 * root's folder, then the additional ones. Each application's node is completed during the walk
 * and then handed to the main thread, which inserts it by name. The installed applications and the
 * user's launchers are read on first need and reused, under one mutex. Files another application
 * shares are recorded on the node instead of becoming children.
 */
#include "Classes/Plugins/Uninstaller/Operations/OPXUninstallerScanApplicationsOperation.h"

#include "Platform/Foundation/BaseDirectories.h"
#include "Platform/Foundation/DirectoryEnumerator.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/LaunchServices/ApplicationFacts.h"
#include "Platform/LaunchServices/RunningApplications.h"
#include "core/Extensions/LUNURLResource.h"
#include "core/Extensions/OPXBundleAdditions.h"
#include "core/OPXConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>

namespace {

const QString kOurIgnoreEntry = QStringLiteral(".orlanex.");
// The theme's icon for an application that names none of its own.
const QString kGenericApplicationIcon = QStringLiteral("application-x-executable");

// A name that can stand as one path component of the user's Library.
bool isSafeComponent(const QString &name)
{
    // The name is joined to a folder path, so a slash, "." or ".." would make the result point
    // somewhere other than an entry directly inside that folder.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

QMutex &terminatorMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<bool(qint64)> &terminator()
{
    static std::function<bool(qint64)> function;
    return function;
}

QString cleanPath(const QUrl &url)
{
    // Paths are compared as text, so "/Apps//Foo.app/" must first become "/Apps/Foo.app". Links
    // are not resolved here.
    return QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : url.path());
}

} // namespace

OPXUninstallerScanApplicationsOperation::OPXUninstallerScanApplicationsOperation()
{
    setBundlesignoreList({kOurIgnoreEntry});
    setIgnoreList({kOurIgnoreEntry});
    setStrictApplicationSupportSearch(true);
    // This folder need not exist: foldersToScan() drops it when it is not a directory.
    m_additionalFolders = {QUrl::fromLocalFile(tw::homeDirectory() + QStringLiteral("/Applications"))};
}

// Answers null for anything that is not an application to list. Otherwise it settles which files
// go with the application and which stay for another one, and only then sizes them and makes the
// child nodes.
QVApplicationsRootNode::Ptr OPXUninstallerScanApplicationsOperation::applicationNodeForURL(const QUrl &url)
{
    if (!lun_isApplication(url))
        return nullptr;
    const std::optional<QString> identifier = bundleIdentifierForBundleUrl(url);
    if (!identifier || identifier->isEmpty())
        return nullptr;
    if (isBundleIdentifierInIgnoreList(*identifier) ||
        identifier->startsWith(kOPXMainApplicationBundleIdentifier, Qt::CaseInsensitive))
        return nullptr;
    // The identifier names files in the user's Library: one component only.
    if (!isSafeComponent(*identifier))
        return nullptr;

    // The bundle's file name without its extension, not the display name: this is what the file
    // searches and the comparison with other applications use.
    const QString name = QVDeletingPathExtension(QVLastPathComponent(url));
    QSet<QUrl> related = gatherRelatedURLsForBundleIdentifier(*identifier, name);

    // Another installed application that stays keeps the files it shares
    // with this one.
    const QString bundlePath = cleanPath(url);
    const QFileInfo bundle(bundlePath);
    const QString canonical = bundle.canonicalFilePath();
    // Say /B/Foo.app is a link to /A/Foo.app. When /A/Foo.app is the one to go, both resolve to
    // the same path and the link does not count as another application. When the link is the one
    // to go, /A/Foo.app counts, so its files are kept.
    const auto isAnotherApplication = [&](const QString &path) {
        if (QDir::cleanPath(path) == bundlePath)
            return false;
        // What a link leads to stays when the link goes; a link to this very
        // bundle goes dead with it.
        return bundle.isSymLink() || QFileInfo(path).canonicalFilePath() != canonical;
    };
    const tw::InstalledApplications &installed = installedCopies();
    const QStringList copies = installed.bundlePathsForBundleIdentifier(*identifier);
    const bool identifierShared = std::any_of(copies.cbegin(), copies.cend(), isAnotherApplication);
    const QStringList applications = installed.applicationPaths();
    const bool nameShared = std::any_of(applications.cbegin(), applications.cend(), [&](const QString &path) {
        return QVDeletingPathExtension(QVLastPathComponent(QUrl::fromLocalFile(path))) == name
            && isAnotherApplication(path);
    });
    QStringList kept;
    if (identifierShared) {
        // The whole related set moves to the kept list, so none of these files becomes a child
        // that a removal could take.
        for (const QUrl &file : std::as_const(related))
            kept.append(file.toLocalFile());
        related.clear();
    }
    // The user's caches folders are the platform's (tw::userCachesDirectories());
    // a Library folder other than the user's keeps its own Caches.
    const QString library = libraryFolder().toLocalFile();
    const QStringList cachesFolders = QDir::cleanPath(library) == QDir::cleanPath(tw::libraryDirectory(tw::SearchPathDomain::User))
                                          ? tw::userCachesDirectories()
                                          : QStringList{library + QStringLiteral("/Caches")};
    for (const QString &caches : cachesFolders) {
        // When the identifier and the name are the same text, the folder comes up twice; the set
        // and the contains() test keep it from being recorded twice.
        for (const QString &component : {*identifier, name}) {
            const QString path = caches + QLatin1Char('/') + component;
            // Only the identifier was checked earlier, so the name gets its check here.
            if (!isSafeComponent(component) || !QFileInfo::exists(path))
                continue;
            // Each folder follows the sharing of the text that names it. For com.example.foo in
            // Foo.app, with an unrelated Foo.app elsewhere, the com.example.foo cache goes and the
            // Foo cache is kept. If both texts are equal, either kind of sharing keeps the folder.
            const bool shared = component == *identifier ? identifierShared || (component == name && nameShared)
                                                         : nameShared;
            if (!shared)
                related.insert(QUrl::fromLocalFile(path));
            else if (!kept.contains(path))
                kept.append(path);
        }
    }

    // What the list shows of each entry, for a removal to take only that:
    // sized and listed in one walk.
    if (m_scanStarted == 0)
        m_scanStarted = tw::scanStartNow();
    const auto cancelled = [this] { return isCancelled(); };
    auto application = QVApplicationsRootNode::nodeWithURL(url);
    // The result is not tested: an application that could not be read still gets its node, only
    // without a listing. A launcher further down is dropped in that case.
    application->recordListedSize(m_scanStarted, cancelled);
    application->setDisplayName(tw::applicationDisplayName(url.toLocalFile()));
    const QString icon = tw::applicationIconName(url.toLocalFile());
    application->setIconName(icon.isEmpty() ? kGenericApplicationIcon : icon);
    // Part of the list comes from a set, which has no fixed order; sorting gives the same list on
    // each scan.
    kept.sort();
    application->setSharedFilesKept(kept);
    for (const QUrl &file : std::as_const(related)) {
        auto node = QVApplicationsRootNode::nodeWithURL(file);
        node->recordListedSize(m_scanStarted, cancelled);
        application->addChild(node);
    }
    // Its launchers; a link to an application has none of its own.
    if (!bundle.isSymLink()) {
        for (const tw::XdgHandlerStore::Launcher &launcher : userLaunchers()) {
            if (!launcher.startsFrom(bundlePath))
                continue;
            auto node = QVApplicationsRootNode::nodeWithURL(QUrl::fromLocalFile(launcher.path));
            if (!node->recordListedEntry(m_scanStarted))
                continue; // gone meanwhile
            node->setDesktopId(launcher.desktopId);
            application->addChild(node);
        }
    }
    return application;
}

// Reads the launchers once for this operation and hands out a copy, so the caller can loop over it
// without holding the mutex. A launcher added later in the scan is not seen.
QList<tw::XdgHandlerStore::Launcher> OPXUninstallerScanApplicationsOperation::userLaunchers()
{
    QMutexLocker lock(&m_installedMutex);
    if (!m_userLaunchers)
        m_userLaunchers = tw::XdgHandlerStore::userLaunchers();
    return *m_userLaunchers;
}

void OPXUninstallerScanApplicationsOperation::insertApplicationNode(const QVApplicationsRootNode::Ptr &root,
                                                                   const QVApplicationsRootNode::Ptr &application)
{
    if (!root || !application)
        return;
    const QString key = application->displayName().toLower();
    const auto &children = root->childObjects();
    // The search needs children already sorted by lower-case display name, which holds while they
    // are all inserted here. With "Alpha" and "Gamma" present, "beta" gets index 1; an equal name
    // goes in before the one already there.
    const auto place = std::lower_bound(children.begin(), children.end(), key,
                                        [](const QVFileSystemNode::Ptr &child, const QString &name) {
        return QString::compare(child->displayName().toLower(), name) < 0;
    });
    root->insertChild(place - children.begin(), application);
}

bool OPXUninstallerScanApplicationsOperation::scanFolder(const QString &folder)
{
    tw::DirectoryEnumerator walker(folder, tw::DirectoryEnumerator::SkipsPackageDescendants);
    walker.setCancellationCheck([this] { return isCancelled(); });
    const QVApplicationsRootNode::Ptr root = m_root;
    // A false answer from the walk reaches run(), which takes it as a cancelled scan.
    return walker.walk([this, &root](const tw::DirectoryEntry &entry) {
        if (auto application = applicationNodeForURL(QUrl::fromLocalFile(entry.path))) {
            // The queued call holds its own references to the root and the application and none to
            // the operation, so it does not depend on the operation still existing. The walk must
            // not touch the node after this.
            tw::dispatch::mainAsync([root, application] { insertApplicationNode(root, application); });
            // Nothing inside an application is an application of its own.
            return tw::DirectoryEnumerator::Action::SkipDescendants;
        }
        return tw::DirectoryEnumerator::Action::Continue;
    });
}

QStringList OPXUninstallerScanApplicationsOperation::foldersToScan() const
{
    QStringList folders;
    // The root's folder comes first and is taken as it is; only the additional folders are tested
    // for duplicates and existence.
    if (m_root)
        folders.append(m_root->path());
    for (const QUrl &url : std::as_const(m_additionalFolders)) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (!path.isEmpty() && !folders.contains(path) && QFileInfo(path).isDir())
            folders.append(path);
    }
    return folders;
}

// Looks beyond the scanned folders, so that an application installed elsewhere also keeps the
// files it shares. The mutex is held during the scan: a second caller waits for the result instead
// of scanning again. The reference stays usable after unlocking because the stored value is filled
// only once here.
const tw::InstalledApplications &OPXUninstallerScanApplicationsOperation::installedCopies()
{
    QMutexLocker lock(&m_installedMutex);
    if (!m_installedCopies) {
        QStringList folders = foldersToScan();
        for (const QString &folder : tw::InstalledApplications::searchFolders()) {
            if (!folders.contains(QDir::cleanPath(folder)))
                folders.append(QDir::cleanPath(folder));
        }
        m_installedCopies =
            tw::InstalledApplications::scan(folders, tw::InstalledApplications::Contents::ApplicationsOnly);
    }
    return *m_installedCopies;
}

void OPXUninstallerScanApplicationsOperation::run()
{
    // One start time serves every entry listed in this scan.
    m_scanStarted = tw::scanStartNow();
    if (!m_root || isCancelled()) {
        m_wasCancelled.store(isCancelled());
        return;
    }
    const QStringList folders = foldersToScan();
    for (const QString &folder : folders) {
        // The flag is asked again because a cancel may arrive after the walk's last check.
        // Applications already handed to the main thread stay in the tree.
        if (!scanFolder(folder) || isCancelled()) {
            m_wasCancelled.store(true);
            return;
        }
    }
}

// Goes by identifier alone, so a running copy in another folder counts too;
// runningInstancesOfBundleAtURL() is the stricter test.
bool OPXUninstallerScanApplicationsOperation::isApplicationAtURLRunning(const QUrl &url)
{
    const std::optional<QString> identifier = bundleIdentifierForBundleUrl(url);
    if (!identifier || identifier->isEmpty())
        return false;
    return !tw::RunningApplications::shared()->runningApplicationsWithBundleIdentifier(*identifier).isEmpty();
}

QList<tw::RunningApplication> OPXUninstallerScanApplicationsOperation::runningInstancesOfBundleAtURL(const QUrl &url)
{
    QList<tw::RunningApplication> instances;
    const std::optional<QString> identifier = bundleIdentifierForBundleUrl(url);
    if (!identifier || identifier->isEmpty())
        return instances;
    const QString bundlePath = cleanPath(url);
    for (const tw::RunningApplication &application :
         tw::RunningApplications::shared()->runningApplicationsWithBundleIdentifier(*identifier)) {
        // Keeps only instances started from this very bundle: with /A/Foo.app running, asking
        // about /B/Foo.app gives an empty list even if both have the same identifier.
        if (QDir::cleanPath(application.bundlePath) == bundlePath)
            instances.append(application);
    }
    return instances;
}

// Asks the first listed instance to quit, so with several running one call covers one of them.
// False also means that none was running.
bool OPXUninstallerScanApplicationsOperation::terminateApplicationAtURL(const QUrl &url)
{
    const QList<tw::RunningApplication> instances = runningInstancesOfBundleAtURL(url);
    if (instances.isEmpty())
        return false;
    const tw::RunningApplication &application = instances.first();
    std::function<bool(qint64)> quit;
    {
        QMutexLocker lock(&terminatorMutex());
        // Copied under the lock and called after it is released, so a slow function, or one that
        // calls setTerminator(), does not block on the mutex.
        quit = terminator();
    }
    if (quit)
        return quit(application.processIdentifier);
    // The service signals only the process it listed, still running that
    // executable (never a number reused since by another program).
    return tw::RunningApplications::shared()->terminate(application);
}

// Replaces the way of quitting for every operation in the process; an empty function brings back
// the running-applications service.
void OPXUninstallerScanApplicationsOperation::setTerminator(std::function<bool(qint64)> function)
{
    QMutexLocker lock(&terminatorMutex());
    terminator() = std::move(function);
}
