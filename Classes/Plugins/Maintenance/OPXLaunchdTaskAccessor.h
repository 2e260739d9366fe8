#pragma once
// The loaded jobs from the output of "/bin/launchctl" "list" run as root
// through the privileged task executor; answered when the command completes.
// Nothing selects this accessor by default (the helper's command table has no
// such row); the output parser is usable on its own.

#include "Classes/Plugins/Maintenance/OPXLaunchdProtocol.h"

class OPXLaunchdTaskAccessor : public OPXLaunchdProtocol {
public:
    void listLaunchdLoadedJobs(JobsBlock block) override;

    // Splits at "\n"; fewer than two lines give none; otherwise the last
    // "\t"-separated piece of every line after the first (the headings).
    static std::optional<QStringList> listOfReverseDNSFromString(const QString &text);
};
