#pragma once
// The user's domain of launch-agent jobs: submitting a job dictionary
// ("Label", "Program", "ProgramArguments" …), asking whether a label is
// loaded and removing a job.
//
// This system runs no per-user job supervisor of that kind, so the default
// service records the jobs loaded in this process and logs every change; it
// starts no program. Tests may install another service with setShared().
// Thread-safe; nothing is thrown, failures answer false with an Error.

#include "Platform/Foundation/Error.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tw {

class UserJobService {
public:
    virtual ~UserJobService();

    static UserJobService &shared();
    // nullptr restores the recording service.
    static void setShared(std::shared_ptr<UserJobService> service);

    // Loads the job; false when it has no label or the label is loaded already.
    virtual bool submitJob(const QVariantMap &job, Error *error = nullptr) = 0;
    // The loaded job's dictionary, or nullopt.
    virtual std::optional<QVariantMap> jobDictionary(const QString &label) const = 0;
    // Stops and unloads the job; false when no job has that label.
    virtual bool removeJob(const QString &label, Error *error = nullptr) = 0;
};

class RecordingUserJobService : public UserJobService {
public:
    bool submitJob(const QVariantMap &job, Error *error = nullptr) override;
    std::optional<QVariantMap> jobDictionary(const QString &label) const override;
    bool removeJob(const QString &label, Error *error = nullptr) override;

private:
    mutable QMutex m_mutex;
    QHash<QString, QVariantMap> m_jobs;
};

} // namespace tw
