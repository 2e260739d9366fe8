#pragma once
// Quick Cleanup cleaner "QVBinariesCutterPlugin".
// Architectures of universal binaries that this machine does not run: one
// item per bundle whose executable thinning would shrink.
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

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override;
    std::shared_ptr<OPXBaseRemovingOperation> createRemovingOperation() const override;
};
