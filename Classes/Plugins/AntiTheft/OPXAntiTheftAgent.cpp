/*
 * Checks, installs and starts the anti-theft agent. reloadAntiTheftHelper() first removes the
 * loaded jobs and the items at the old paths, then has the new files written, and submits the job
 * from the written job file. File changes go through OPXAntiTheftAgentFiles, whose results arrive
 * by callback, so steps that depend on each other are nested rather than written one after
 * another. The job service is called directly.
 */
#include "Classes/Plugins/AntiTheft/OPXAntiTheftAgent.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/ServiceManagement/UserJobs.h"
#include "core/KZPPathController.h"
#include "core/OPXConstants.h"
#include "core/PrivilegedHelper/OPXFileManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace {

class PrivilegedFiles : public OPXAntiTheftAgentFiles {
public:
    static OPXFileManager::Completion adapt(Completion completion)
    {
        // An empty completion stays empty. Wrapped, it would look like a real callback and throw
        // when called.
        if (!completion)
            return {};
        return [completion](const QUrl &, const tw::OptionalError &error, const QVariantMap &) {
            completion(error ? std::optional<QString>(error->localizedDescription) : std::nullopt);
        };
    }
    void removeItem(const QString &path, Completion completion) override
    {
        // The agent's own files, which no scan lists: taken as they stand now.
        OPXFileManager::defaultFileManager()->removeFile(QUrl::fromLocalFile(path), adapt(std::move(completion)), {},
                                                         tw::ListedEntry::observe(path, tw::scanStartNow()));
    }
    void copyItem(const QString &from, const QString &to, Completion completion) override
    {
        OPXFileManager::defaultFileManager()->copyItem(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to),
                                                       adapt(std::move(completion)));
    }
    void changeMode(quint64 mode, const QString &path, Completion completion) override
    {
        OPXFileManager::defaultFileManager()->changeMode(mode, QUrl::fromLocalFile(path), adapt(std::move(completion)));
    }
    void changeOwner(const QString &owner, const QString &path, Completion completion) override
    {
        OPXFileManager::defaultFileManager()->changeOwner(owner, QUrl::fromLocalFile(path),
                                                          adapt(std::move(completion)));
    }
};

// Every entry inside a bundle, relative to it, folders before their contents.
QStringList entriesBelow(const QString &bundle)
{
    QStringList entries;
    const QDir root(bundle);
    // Folders behind links are not entered, so the list stays within the bundle.
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(root.relativeFilePath(it.next()));
    // A path sorts before the longer paths that begin with it: "Contents" comes before
    // "Contents/MacOS".
    entries.sort();
    return entries;
}

bool exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Gives an empty string when the file has no label, which callers take as no job to remove.
QString jobLabelOf(const QString &plistPath)
{
    return tw::readPropertyListFile(plistPath).toMap().value(QStringLiteral("Label")).toString();
}

} // namespace

std::shared_ptr<OPXAntiTheftAgentFiles> OPXAntiTheftAgentFiles::privileged()
{
    return std::make_shared<PrivilegedFiles>();
}

OPXAntiTheftAgent::OPXAntiTheftAgent(std::shared_ptr<OPXAntiTheftAgentFiles> files)
    : m_files(std::move(files))
    , m_resource([](const QString &name, const QString &type) {
        // The default lookup; setResourceLookup() can put another in its place.
        return tw::Bundle::mainBundle().pathForResource(name, type);
    })
{
}

bool OPXAntiTheftAgent::daemonIsLaunched() const
{
    const std::optional<QVariantMap> job = tw::UserJobService::shared().jobDictionary(kOPXAntiTheftAgentName);
    // A job can be known to the service without running, so the entry alone is not enough: it must
    // also carry a PID.
    return job && job->contains(QStringLiteral("PID"));
}

QString OPXAntiTheftAgent::shortVersionOfBundle(const QString &path)
{
    if (path.isEmpty())
        return {};
    return tw::readPropertyListFile(path + QStringLiteral("/Contents/Info.plist"))
        .toMap()
        .value(QStringLiteral("CFBundleShortVersionString"))
        .toString();
}

bool OPXAntiTheftAgent::bundleVersionOfAntiTheftHelperIsValid() const
{
    // An application left at the old path makes the installation invalid whatever its version,
    // until unloadAntiTheftHelperSkript() has removed it.
    if (exists(KZPPathController::antiTheftAppOldPath()))
        return false;
    const QString installed = shortVersionOfBundle(KZPPathController::antiTheftAppPath());
    const QString resource = m_resource ? m_resource(KZPPathController::antiTheftAppName(), QStringLiteral("app")) : QString();
    // The test for empty matters: with both versions missing, two empty strings would compare
    // equal and pass as valid.
    return !installed.isEmpty() && installed == shortVersionOfBundle(resource);
}

bool OPXAntiTheftAgent::isSound() const
{
    // A job file alone passes the first test but not the second, which reads the version from the
    // installed application.
    return (exists(KZPPathController::antiTheftAppPath()) || exists(KZPPathController::antiTheftLaunchdPath()))
           && bundleVersionOfAntiTheftHelperIsValid() && daemonIsLaunched();
}

void OPXAntiTheftAgent::reloadAntiTheftHelper(std::function<void()> done)
{
    unloadAntiTheftHelperSkript();
    // The callback captures done and not the agent, and loadJobFile() is static, so the agent may
    // be gone by the time the files are written. After an error in the job file's steps nothing is
    // loaded, but done still runs.
    writeDaemonAndScriptToDaemonsFolder([done](const std::optional<QString> &error) {
        if (!error && exists(KZPPathController::antiTheftLaunchdPath()))
            loadJobFile();
        if (done)
            done();
    });
}

void OPXAntiTheftAgent::unloadAntiTheftHelperSkript()
{
    // The labels are read from the job files themselves, so this loop must run before the next one
    // deletes the old file.
    for (const QString &path : {KZPPathController::antiTheftOldLaunchdPath(), KZPPathController::antiTheftLaunchdPath()}) {
        if (!exists(path))
            continue;
        const QString label = jobLabelOf(path);
        if (!label.isEmpty())
            tw::UserJobService::shared().removeJob(label);
    }
    for (const QString &path : {KZPPathController::antiTheftOldLaunchdPath(), KZPPathController::antiTheftAppOldPath()}) {
        if (exists(path))
            m_files->removeItem(path, {});
    }
}

// The completion follows the job file's steps: it gets the first error among copy, mode and owner,
// or none after the last. It must hold a function, because the error branches call it directly.
// The steps for the application do not report to it.
void OPXAntiTheftAgent::writeDaemonAndScriptToDaemonsFolder(
    std::function<void(const std::optional<QString> &error)> completion)
{
    const QString plist = m_resource ? m_resource(KZPPathController::antiTheftLaunchdPlistName(), QStringLiteral("plist"))
                                     : QString();
    const QString app = m_resource ? m_resource(KZPPathController::antiTheftAppName(), QStringLiteral("app")) : QString();
    // Both resources are looked up before anything is removed, so a missing one leaves the
    // installed application where it is.
    if (plist.isEmpty() || app.isEmpty())
        return;
    const QString appPath = KZPPathController::antiTheftAppPath();
    const QString jobPath = KZPPathController::antiTheftLaunchdPath();
    // The callbacks hold this copy of the pointer, which keeps the file operations alive without
    // the agent.
    std::shared_ptr<OPXAntiTheftAgentFiles> files = m_files;
    files->removeItem(appPath, {});
    // The agent runs at every login: it and everything in it belong to root,
    // so no local user can swap the program it starts.
    const QStringList appEntries = entriesBelow(app);
    // The entries were listed from the bundle's resource and are joined to the new place:
    // "Contents/MacOS" becomes appPath + "/Contents/MacOS". Mode and owner wait for the copy, as
    // there is nothing to change before it.
    files->copyItem(app, appPath, [files, appPath, appEntries](const std::optional<QString> &error) {
        if (error)
            return;
        files->changeMode(kApplicationMode, appPath, {});
        files->changeOwner(kOwner, appPath, {});
        for (const QString &entry : appEntries)
            files->changeOwner(kOwner, appPath + QLatin1Char('/') + entry, {});
    });
    files->copyItem(plist, jobPath, [files, jobPath, completion](const std::optional<QString> &error) {
        if (error) {
            completion(error);
            return;
        }
        // Each step starts in the callback of the one before, so the owner is changed only after
        // the mode was set.
        files->changeMode(kJobFileMode, jobPath, [files, jobPath, completion](const std::optional<QString> &error) {
            if (error) {
                completion(error);
                return;
            }
            files->changeOwner(kOwner, jobPath, completion);
        });
    });
}

bool OPXAntiTheftAgent::loadJobFile()
{
    const QVariantMap job = tw::readPropertyListFile(KZPPathController::antiTheftLaunchdPath()).toMap();
    // A job file that is missing or holds no dictionary gives an empty map, and nothing is
    // submitted.
    if (job.isEmpty())
        return false;
    return tw::UserJobService::shared().submitJob(job);
}
