#pragma once
// Quick Cleanup cleaner "OPXLeftoverItemsPlugin".
// What removed applications left behind in the user's Library. Its scan is
// not written yet and finds nothing.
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
};
