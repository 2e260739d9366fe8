/*
 * Declares a root task that erases and rebuilds the volume's index with mdutil.
 */
#pragma once
// Rebuilds the file index of the startup volume, as root.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

class OPXSpotlightDatabaseRebuilder : public OPXMaintenanceObject {
    Q_OBJECT

public:
    using OPXMaintenanceObject::OPXMaintenanceObject;

    // Serves both as the command to run and as the key for cancelling it, so the two must stay
    // identical.
    static inline const QString kTaskPath = QStringLiteral("/usr/bin/mdutil");

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.spotlight"); }
    qint64 defaultSelectionState() const override { return 0; }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;
    void cancelTask() override;

protected:
    // Must match the key in OPXMaintenancePreferences.cpp.
    QString lastRunKey() const override { return QStringLiteral("SpotlightLastRebuilded"); }
};
