#pragma once
// Quick Cleanup cleaner "QVLanguagesCleanerPlugin".
// Interface languages of applications that the user does not need. Its scan
// is not written yet and finds nothing.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class QVLanguagesCleanerPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit QVLanguagesCleanerPlugin(QObject *parent = nullptr);

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString info() const override;
    QString description() const override;
    bool doesBackup() const override;
    void setDoesBackup(bool doesBackup) override;
};
