#pragma once
// The job lister the periodic panel asks: a new accessor of the chosen kind
// for each call (the framework accessor unless set otherwise).

#include "Classes/Plugins/Maintenance/OPXLaunchdProtocol.h"

#include <memory>

class OPXLaunchdWrapper : public OPXLaunchdProtocol {
public:
    using Factory = std::function<std::unique_ptr<OPXLaunchdProtocol>()>;

    OPXLaunchdWrapper();
    void listLaunchdLoadedJobs(JobsBlock block) override;

    // The kind of accessor made for each call ("concrete wrapper class").
    void setConcreteWrapperClass(Factory factory) { m_concreteWrapperClass = std::move(factory); }

private:
    Factory m_concreteWrapperClass;
};
