#pragma once
// The leftover login items scan: launch-job files (launch agents and daemons)
// whose program no longer exists. A job file works when the first element of
// its "ProgramArguments" or its "Program" names a program that is there; a
// file that does not read as a dictionary, or has neither key, is broken too.
// Each broken file is reported as one marked item (its name and file size).
//
// Program paths are paths of the machine the jobs belong to: an absolute path
// is resolved under the system root (tw::rootPath), except one inside the
// user's home folder, which stands as it is. A bare command name in
// "ProgramArguments" is looked up on PATH, as the job's launcher does. A
// program that cannot be examined for lack of permission counts as present.
//
// Once started, the scan runs to its end: the job folders are small, and a
// stopped scan only ends up marked cancelled.
//
// Threads: created on the main thread, run on a worker thread.

#include "Classes/Plugins/QuickCleanup/Operations/OPXQuickCleanupOperation.h"

#include <QList>
#include <QMutex>
#include <QUrl>
#include <QVariant>

class OPXLeftoverLoginItemsOperation : public OPXQuickCleanupOperation {
public:
    OPXLeftoverLoginItemsOperation();
    ~OPXLeftoverLoginItemsOperation() override;

    // /Library/LaunchAgents and /Library/LaunchDaemons of the system root,
    // then ~/Library/LaunchAgents.
    QList<QUrl> scanFoldersList() const;
    void setScanFoldersList(const QList<QUrl> &folders);

    // The job files (extension "plist" in any letter case, hidden ones
    // included) of every folder, each once, in folder and name order.
    QList<QUrl> listOfPlistFiles() const;
    void checkPlists(const QList<QUrl> &files);

    static bool checkProgramValue(const QVariant &value);
    static bool checkProgramArgumentsValue(const QVariant &value);
    // The file is there, or cannot be examined for lack of permission.
    static bool checkURLIsExist(const QUrl &url);
    // Where a job's program path lies on this machine (see above); empty for
    // an empty path.
    static QString resolvedProgramPath(const QString &programPath);

protected:
    void run() override;

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_scanFoldersList;
};
