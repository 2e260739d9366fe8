/*
 * Holds one replaceable job service for the process, plus a default service that stores job
 * dictionaries in a hash by label. shared() creates the default when the slot is empty. One mutex
 * guards the slot, and each recording service guards its own hash with another.
 */
#include "Platform/ServiceManagement/UserJobs.h"

#include <QMutexLocker>

#include <cerrno>
#include <mutex>
#include <spdlog/spdlog.h>

namespace tw {
namespace {

std::mutex g_sharedMutex;

std::shared_ptr<UserJobService> &sharedSlot()
{
    // Allocated once and never deleted, so the slot stays usable while other statics are destroyed
    // at exit.
    static auto *slot = new std::shared_ptr<UserJobService>();
    return *slot;
}

const QString kLabelKey = QStringLiteral("Label");

} // namespace

UserJobService::~UserJobService() = default;

UserJobService &UserJobService::shared()
{
    std::lock_guard lock(g_sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_shared<RecordingUserJobService>();
    return *slot;
}

void UserJobService::setShared(std::shared_ptr<UserJobService> service)
{
    std::lock_guard lock(g_sharedMutex);
    // After nullptr, the next shared() builds a new recording service, which starts with no jobs.
    sharedSlot() = std::move(service);
}

bool RecordingUserJobService::submitJob(const QVariantMap &job, Error *error)
{
    const QString label = job.value(kLabelKey).toString();
    if (label.isEmpty()) {
        if (error)
            *error = Error::fromErrno(EINVAL, QStringLiteral("job without a label"));
        return false;
    }
    // Held from the check through the insert, so two threads cannot both load one label.
    QMutexLocker lock(&m_mutex);
    if (m_jobs.contains(label)) {
        if (error)
            *error = Error::fromErrno(EEXIST, label);
        spdlog::info("User jobs: '{}' is loaded already", label.toStdString());
        return false;
    }
    m_jobs.insert(label, job);
    spdlog::info("User jobs: loaded '{}' (recorded only; no per-user job supervisor runs it here)",
                 label.toStdString());
    return true;
}

std::optional<QVariantMap> RecordingUserJobService::jobDictionary(const QString &label) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_jobs.constFind(label);
    if (it == m_jobs.constEnd())
        return std::nullopt;
    // The dictionary is copied out before the lock is released.
    return *it;
}

bool RecordingUserJobService::removeJob(const QString &label, Error *error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_jobs.remove(label)) {
        if (error)
            *error = Error::fromErrno(ESRCH, label);
        return false;
    }
    spdlog::info("User jobs: unloaded '{}'", label.toStdString());
    return true;
}

} // namespace tw
