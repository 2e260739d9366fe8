#pragma once
// Rebuilds the Launch Services database (the registry of applications and the
// documents they open): first as root, for the system's applications and
// types (whichever of update-desktop-database and update-mime-database is
// installed); then, as the user and in this process, for the user's own
// applications folder ($XDG_DATA_HOME/applications,
// "update-desktop-database <folder>"), when that folder and the program
// exist. The date is stamped when both steps succeeded; a root step that was
// skipped (neither program installed) skips the whole task, and one that
// could rebuild only one of the databases ends the task done with a note
// naming that database and why the other was left.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

class OPXLaunchServiceRebuilder : public OPXMaintenanceObject {
    Q_OBJECT

public:
    using OPXMaintenanceObject::OPXMaintenanceObject;

    static inline const QString kTaskPath = QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/Support/lsregister");
    static inline const QString kUserProgram = QStringLiteral("update-desktop-database");

    QString taskIdentifier() const override { return QStringLiteral("com.orlanex.maintenance.lunchservice"); }
    qint64 defaultSelectionState() const override { return 1; }
    void run(StartBlock startBlock, CompletionBlock completionBlock) override;
    void cancelTask() override;

    // The folders the user's step looks its program up in (empty: the
    // standard program folders). Tests.
    static void setUserProgramFolders(const QStringList &folders);

protected:
    QString lastRunKey() const override { return QStringLiteral("LaunchServiceLastRebuilded"); }

private:
    void refreshUserApplications(const QString &rootNote, CompletionBlock completionBlock);
};
