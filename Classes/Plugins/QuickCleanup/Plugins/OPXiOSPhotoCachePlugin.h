#pragma once
// Quick Cleanup cleaner "OPXiOSPhotoCachePlugin".
// The photo caches that device synchronisation leaves inside the photo
// libraries of the Pictures folder, unmarked.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class OPXiOSPhotoCachePlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit OPXiOSPhotoCachePlugin(QObject *parent = nullptr);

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
