/*
 * Turns a launch job into a property list on disk plus a job submitted to the user job service,
 * and undoes both. Adding goes through validation, the write and the load in that order, and stops
 * at the first step that fails. The label is checked before it reaches a path or the service,
 * because it becomes part of a file name.
 */
#include "Common/LUNLaunchJobController.h"

#include "Common/LUNLaunchJob.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/ServiceManagement/UserJobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace {

// ".." is refused anywhere in the label, so "a..b" fails while "com.example.agent" passes.
bool isFileNameLabel(const QString &label)
{
    return !label.isEmpty() && !label.contains(QLatin1Char('/')) && !label.contains(QStringLiteral(".."))
        && label != QLatin1String(".") && !label.contains(QChar(0));
}

} // namespace

QString LaunchJobFile(const QString &label)
{
    if (!isFileNameLabel(label))
        return {};
    return tw::userLibraryPath(QStringLiteral("LaunchAgents/") + label + QStringLiteral(".plist"));
}

bool LUNLaunchJobController::validateJob(const LUNLaunchJob &job)
{
    QString executable = job.program();
    // A job without a program is judged by its first argument; with neither, the empty path fails
    // the test below.
    if (executable.isEmpty() && !job.programArguments().isEmpty())
        executable = job.programArguments().constFirst();
    const QFileInfo info(executable);
    if (executable.isEmpty() || !info.isFile() || !info.isExecutable())
        return false;
    if (!isFileNameLabel(job.label())) {
        if (!job.label().isEmpty())
            spdlog::warn("Launch jobs: refused the label '{}'", job.label().toStdString());
        return false;
    }
    return true;
}

bool LUNLaunchJobController::add(const LUNLaunchJob &job)
{
    if (!validateJob(job))
        return false;
    const QString path = LaunchJobFile(job.label());
    tw::Error error;
    const QByteArray data = tw::dataFromPropertyList(job.dictionaryRepresentation(), tw::PropertyListFormat::Xml, &error);
    if (data.isEmpty())
        return false;
    // The result is not looked at here: if the folder cannot be made, the write below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!tw::writeFileAtomically(path, data, &error)) {
        spdlog::warn("Launch jobs: cannot write '{}': {}", path.toStdString(), error.localizedDescription.toStdString());
        return false;
    }
    return load(job);
}

bool LUNLaunchJobController::load(const LUNLaunchJob &job)
{
    if (!isFileNameLabel(job.label()))
        return false;
    return tw::UserJobService::shared().submitJob(job.dictionaryRepresentation());
}

bool LUNLaunchJobController::unload(const QString &label)
{
    if (!isFileNameLabel(label))
        return false;
    auto &service = tw::UserJobService::shared();
    // Asking first means an unknown label answers false without a removal request.
    if (!service.jobDictionary(label))
        return false;
    return service.removeJob(label);
}

bool LUNLaunchJobController::remove(const QString &label)
{
    if (!isFileNameLabel(label))
        return false;
    // The file goes only after the service has let the job go, so a failed removal keeps both.
    if (!tw::UserJobService::shared().removeJob(label))
        return false;
    return QFile::remove(LaunchJobFile(label));
}
