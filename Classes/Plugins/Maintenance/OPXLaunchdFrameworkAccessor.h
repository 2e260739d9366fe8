#pragma once
// The loaded jobs from the system domain's job dictionaries (their "Label"
// values, in the order given), answered at once on the calling thread.

#include "Classes/Plugins/Maintenance/OPXLaunchdProtocol.h"

class OPXLaunchdFrameworkAccessor : public OPXLaunchdProtocol {
public:
    void listLaunchdLoadedJobs(JobsBlock block) override;
};
