#pragma once
// Quick Cleanup cleaner "QVLogsCleanerPlugin".
// Every entry of the user's and the local Logs folders, marked.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class QVLogsCleanerPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit QVLogsCleanerPlugin(QObject *parent = nullptr);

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
