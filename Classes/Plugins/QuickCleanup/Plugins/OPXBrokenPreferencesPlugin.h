#pragma once
// Quick Cleanup cleaner "OPXBrokenPreferencesPlugin".
// Broken preference files: property lists in the user's Preferences folder that
// cannot be read. Its scan is not written yet and finds nothing.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class OPXBrokenPreferencesPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit OPXBrokenPreferencesPlugin(QObject *parent = nullptr);

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString info() const override;
    QString description() const override;
    bool doesBackup() const override;
    void setDoesBackup(bool doesBackup) override;
};
