#include "Classes/Plugins/Maintenance/OPXLaunchdWrapper.h"

#include "Classes/Plugins/Maintenance/OPXLaunchdFrameworkAccessor.h"

OPXLaunchdWrapper::OPXLaunchdWrapper()
    : m_concreteWrapperClass([] { return std::make_unique<OPXLaunchdFrameworkAccessor>(); })
{
}

void OPXLaunchdWrapper::listLaunchdLoadedJobs(JobsBlock block)
{
    // The accessor may answer later (the task accessor answers with the
    // helper's reply), so the block keeps it alive until then.
    std::shared_ptr<OPXLaunchdProtocol> accessor = m_concreteWrapperClass();
    accessor->listLaunchdLoadedJobs([accessor, block](const std::optional<QStringList> &labels) mutable {
        if (block)
            block(labels);
    });
}
