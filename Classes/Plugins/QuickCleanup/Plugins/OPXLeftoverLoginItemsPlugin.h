#pragma once
// Quick Cleanup cleaner "OPXLeftoverLoginItemsPlugin".
// Login items whose program is gone. Its scan is not written yet and finds
// nothing.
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
};
