#pragma once
// The Applications tab's scan: every application below the root's folder
// (and the user's own ~/Applications), each with its related files in the
// user's Library (preference files, saved window state, container,
// Application Support folder and caches). Subfolders are entered, hidden
// ones too, but never a package, so nothing inside a bundle is visited; a
// linked application is listed as the link.
//
// Files another installed application also uses stay out of an application's
// list (the node names them, sharedFilesKept()): every file named after the
// identifier when another installed copy has it (a copy elsewhere, or the
// installed application a link leads to; a link to this very bundle is no
// other copy), and Caches/<name> when another installed application has the
// same bundle name. They go with the last of those applications, removed
// alone (or as leftovers once none is installed).
//
// An application's launchers go with it too: the desktop entries of the
// user's applications folder ($XDG_DATA_HOME/applications) whose program
// lies inside its bundle, and the entries Default Apps made for it (which
// stand for the bundle), each listed under it with its desktop id (the
// lines of the user's MIME applications lists that name it go when it
// does). A linked application has none of its own: the link goes alone.
//
// Applications whose identifier contains ".orlanex." (any case) or begins
// with the suite's own identifier are passed over. All new nodes start
// unchecked. Each application is handed to the main thread as soon as it is
// found and inserted there at its alphabetical place (lower-cased display
// names, compared by code unit).
//
// Each node carries its size and its entry as the scan saw it, a folder (a
// bundle, a support folder) with what the walk that sized it saw inside
// (QVFileSystemNode::recordListedSize), so that a removal takes only that.
//
// Cancellation stops before the next entry; applications already handed over
// are still inserted. wasCancelled() then answers true, and the tool's
// completion, which runs after every hand-over, does nothing.
//
// Threads: created and given its root on the main thread; run() on a worker.

#include "Classes/Plugins/QuickCleanup/Leftovers/OPXLeftoverItemsOperation.h"
#include "Classes/Plugins/Uninstaller/Nodes/QVApplicationsRootNode.h"
#include "Platform/LaunchServices/HandlerStore.h"
#include "Platform/LaunchServices/InstalledApplications.h"
#include "Platform/LaunchServices/RunningApplications.h"

#include <QList>
#include <QMutex>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>

class OPXUninstallerScanApplicationsOperation : public OPXLeftoverItemsOperation {
public:
    OPXUninstallerScanApplicationsOperation();

    QVApplicationsRootNode::Ptr applicationRootNode() const { return m_root; }
    // Set before the operation is queued; its URL is the folder to scan.
    void setApplicationRootNode(const QVApplicationsRootNode::Ptr &root) { m_root = root; }
    // Folders walked after the root's (default: ~/Applications).
    QList<QUrl> additionalFolders() const { return m_additionalFolders; }
    void setAdditionalFolders(const QList<QUrl> &folders) { m_additionalFolders = folders; }

    // Cancelled before it ended (also before it started).
    bool wasCancelled() const { return m_wasCancelled.load() || isCancelled(); }

    // The application's node with its related files, or null when the entry
    // is no application to list. Worker thread.
    QVApplicationsRootNode::Ptr applicationNodeForURL(const QUrl &url);
    // Inserts at the alphabetical place. Main thread.
    static void insertApplicationNode(const QVApplicationsRootNode::Ptr &root,
                                      const QVApplicationsRootNode::Ptr &application);

    // Whether an application with the bundle's identifier runs (any copy).
    static bool isApplicationAtURLRunning(const QUrl &url);
    // The running instances started from this very bundle (its identifier,
    // and its path as the URL spells it): the ones terminateApplicationAtURL
    // can ask to quit. A copy elsewhere with the same identifier is not one,
    // nor the application a link to it leads to.
    static QList<tw::RunningApplication> runningInstancesOfBundleAtURL(const QUrl &url);
    static bool isRunningFromBundleAtURL(const QUrl &url) { return !runningInstancesOfBundleAtURL(url).isEmpty(); }
    // Asks the first running instance started from this very bundle to quit
    // (SIGTERM; no wait, never forced). False when the bundle has no
    // identifier or no instance runs from it.
    static bool terminateApplicationAtURL(const QUrl &url);
    // The quit request's seam for tests; empty restores the running
    // applications service's terminate (SIGTERM).
    static void setTerminator(std::function<bool(qint64 processIdentifier)> terminator);

protected:
    void run() override;

private:
    qint64 m_scanStarted = 0; // when the first application was looked at (tw::scanStartNow)
    bool scanFolder(const QString &folder);
    QStringList foldersToScan() const;
    // The applications of the scanned and the standard folders, taken at the
    // first use.
    const tw::InstalledApplications &installedCopies();
    // The user's desktop entries, read at the first use.
    QList<tw::XdgHandlerStore::Launcher> userLaunchers();

    QVApplicationsRootNode::Ptr m_root;
    QList<QUrl> m_additionalFolders;
    std::atomic<bool> m_wasCancelled{false};
    QMutex m_installedMutex;
    std::optional<tw::InstalledApplications> m_installedCopies;
    std::optional<QList<tw::XdgHandlerStore::Launcher>> m_userLaunchers;
};
