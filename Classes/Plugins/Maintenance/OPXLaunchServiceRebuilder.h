#pragma once
// Rebuilds the Launch Services database (the registry of applications and the documents they open), as root.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

class OPXLaunchServiceRebuilder : public OPXMaintenanceObject {
    Q_OBJECT

public:
    using OPXMaintenanceObject::OPXMaintenanceObject;

    static inline const QString kTaskPath = QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister");

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.lunchservice"); }
    qint64 defaultSelectionState() const override { return 1; }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;
    void cancelTask() override;

protected:
    QString lastRunKey() const override { return QStringLiteral("LaunchServiceLastRebuilded"); }
};
