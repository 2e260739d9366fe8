#pragma once
// Quick Cleanup cleaner "QVBinariesCutterPlugin".
// Architectures of universal binaries that this machine does not run. Its
// scan is not written yet and finds nothing.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class QVBinariesCutterPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit QVBinariesCutterPlugin(QObject *parent = nullptr);

    QString identifier() const override;
    QString name() const override;
    QString iconName() const override;
    QString info() const override;
    QString description() const override;
    bool doesBackup() const override;
    void setDoesBackup(bool doesBackup) override;
};
