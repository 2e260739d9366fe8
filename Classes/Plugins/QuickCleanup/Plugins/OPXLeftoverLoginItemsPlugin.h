#pragma once
// Quick Cleanup cleaner "OPXLeftoverLoginItemsPlugin".
// Launch-job files (launch agents and daemons) whose program is gone; found
// marked, removed by the standard removal through the privileged file
// manager. The backup switch is the user default
// "needToCreateBackupsForLeftoverLoginItemsPlugin", written when set.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class OPXLeftoverLoginItemsPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit OPXLeftoverLoginItemsPlugin(QObject *parent = nullptr);

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString info() const override;
    QString description() const override;
    bool doesBackup() const override;
    void setDoesBackup(bool doesBackup) override;

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override;
};
