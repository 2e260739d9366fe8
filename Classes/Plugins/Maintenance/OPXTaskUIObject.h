#pragma once
// The row of one maintenance task on the task list and the run screen: the
// task (shared by every copy of the row), its list identifier, its localised
// texts ("<taskIdentifier>.shortTitle", ".fullTitle", ".scriptDescription",
// ".completion"; a missing entry shows its key), and the state of a run
// (progressState 0 pending, 1 running, 2 finished; the error it ended with).
//
// The selection is not kept in the row: selectionState() reads and
// setSelectionState() writes "<taskIdentifier>.selectionState" in the
// maintenance user defaults, whose registered default is the task's
// defaultSelectionState() (registered by uiObjectWithTask). The last-run date
// is the task's. Copies (the copy constructor) share the task. Main thread.

#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

#include <memory>

class OPXTaskUIObject {
public:
    enum ProgressState : quint64 { Pending = 0, Running = 1, Finished = 2 };

    static OPXTaskUIObject uiObjectWithTask(std::shared_ptr<OPXMaintenanceObject> task);
    static QString selectionKeyForObject(const OPXMaintenanceObject &task);

    qint64 selectionState() const;
    void setSelectionState(qint64 state) const; // writes the defaults, not the row
    QDateTime lastRunnedDate() const;
    void setLastRunnedDate(const QDateTime &date);

    std::shared_ptr<OPXMaintenanceObject> representedObject;
    QString uiIdentifier;
    QString shortTitle;
    QString fullTitle;
    QString scriptDescription;
    QString completitionTitle;
    tw::OptionalError completitionError;
    quint64 progressState = Pending;
};
