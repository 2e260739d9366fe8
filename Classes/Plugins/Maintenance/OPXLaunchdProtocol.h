#pragma once
// Lists the labels of the jobs loaded in the system's job domain. The block
// gets the labels, or nullopt when no list could be had (callers then take
// every job as loaded). Any thread: the periodic panel lists on a worker
// thread; the block may come on the calling thread or later on the main one.

#include <QStringList>
#include <functional>
#include <optional>

class OPXLaunchdProtocol {
public:
    using JobsBlock = std::function<void(const std::optional<QStringList> &labels)>;
    virtual ~OPXLaunchdProtocol() = default;
    virtual void listLaunchdLoadedJobs(JobsBlock block) = 0;
};
