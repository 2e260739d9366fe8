/*
 * Turns the system's job dictionaries into a list of labels for the block.
 */
#include "Classes/Plugins/Maintenance/OPXLaunchdFrameworkAccessor.h"

#include "Platform/ServiceManagement/SystemJobs.h"

void OPXLaunchdFrameworkAccessor::listLaunchdLoadedJobs(JobsBlock block)
{
    const auto jobs = tw::sm::copyAllSystemJobDictionaries();
    std::optional<QStringList> labels;
    if (jobs) {
        // Makes an empty job list differ from no list: callers then see every job as missing.
        labels.emplace();
        for (const QVariantMap &job : *jobs)
            labels->append(job.value(QStringLiteral("Label")).toString());
    }
    if (block)
        block(labels);
}
