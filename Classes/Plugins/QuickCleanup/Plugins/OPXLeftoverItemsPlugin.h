#pragma once
// Quick Cleanup cleaner "OPXLeftoverItemsPlugin".
// What removed applications left behind in the user's Library: one unmarked
// leftover item per bundle identifier, removed path by path. The backup
// switch is the user default "needToCreateBackupsFoLeftoverItemsPlugin",
// written when set.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class OPXLeftoverItemsPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit OPXLeftoverItemsPlugin(QObject *parent = nullptr);

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString info() const override;
    QString description() const override;
    bool doesBackup() const override;
    void setDoesBackup(bool doesBackup) override;

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override;
    std::shared_ptr<OPXBaseRemovingOperation> createRemovingOperation() const override;
};
