#pragma once
// Quick Cleanup cleaner "QVJunkFileCleanerPlugin".
// Every entry of the user's Trash (tw::userTrashFolders: the freedesktop
// trash's files/ and ~/.Trash), of the per-user temporary folder and of the
// user's trash folders on other volumes, marked. A freedesktop trash entry
// is removed with its info file. A temporary folder that is
// not the user's own (a shared one, or the home folder) is left out. It never backs up: the
// switch is kept but not read.
// Main thread only (see OPXQuickCleanupPlugin).

#include "Classes/Plugins/QuickCleanup/OPXQuickCleanupPlugin.h"

class QVJunkFileCleanerPlugin : public OPXQuickCleanupPlugin {
    Q_OBJECT

public:
    explicit QVJunkFileCleanerPlugin(QObject *parent = nullptr);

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
