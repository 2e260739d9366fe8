#pragma once
// Quick Cleanup cleaner "OPXBrokenPreferencesPlugin".
// Broken preference files: files of the user's Preferences folder that do not
// read as a dictionary or that the property-list checker rejects; found
// marked, removed by the standard removal. The backup switch is the user
// default "needToCreateBackupsForBrokenPreferencesPlugin", written when set.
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

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override;
};
