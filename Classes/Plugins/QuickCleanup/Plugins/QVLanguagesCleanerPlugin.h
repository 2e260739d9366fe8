#pragma once
// Quick Cleanup cleaner "QVLanguagesCleanerPlugin".
// Interface languages of applications that the user does not need: one item
// per language not retained, with its localisation folders in every
// application of the searched folders.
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

protected:
    std::shared_ptr<OPXQuickCleanupOperation> createOperation() const override;
    std::shared_ptr<OPXBaseRemovingOperation> createRemovingOperation() const override;
};
