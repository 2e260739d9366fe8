#pragma once
// Flushes the DNS cache as root. The command depends on the system version:
// before 10.10 and from 10.10.4 on "/usr/bin/killall" "-HUP" "mDNSResponder";
// from 10.10 through 10.10.3 "/usr/sbin/discoveryutil" "mdnsflushcache". A
// version between 10.10.3 and 10.10.4 takes the killall form.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

class OPXFlushDNSCache : public OPXMaintenanceObject {
    Q_OBJECT

public:
    using OPXMaintenanceObject::OPXMaintenanceObject;

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.flushDNS"); }
    qint64 defaultSelectionState() const override { return 0; }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;
    void cancelTask() override;

    // The command path for the running system version (also what a cancel targets).
    QString taskPath() const;
    QStringList taskArguments() const;

protected:
    QString lastRunKey() const override { return QStringLiteral("DNSLastFlushed"); }

private:
    bool usesDiscoveryutil() const;
};
