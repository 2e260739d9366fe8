/*
 * Builds a list row from a task and forwards the row's changing state elsewhere: the selection to
 * the maintenance defaults, the date to the task. Rows for the same task therefore agree without
 * being synchronised. A row needs its representedObject before the selection or date methods are
 * called, as they use it unchecked.
 */
#include "Classes/Plugins/Maintenance/OPXTaskUIObject.h"

#include "Classes/Plugins/Maintenance/OPXMaintenancePreferences.h"
#include "Platform/Foundation/StringTable.h"
#include "Platform/Foundation/UserDefaults.h"

OPXTaskUIObject OPXTaskUIObject::uiObjectWithTask(std::shared_ptr<OPXMaintenanceObject> task)
{
    OPXTaskUIObject row;
    const QString identifier = task->taskIdentifier();
    row.shortTitle = tw::localizedString(identifier + QStringLiteral(".shortTitle"));
    row.fullTitle = tw::localizedString(identifier + QStringLiteral(".fullTitle"));
    row.scriptDescription = tw::localizedString(identifier + QStringLiteral(".scriptDescription"));
    row.completitionTitle = tw::localizedString(identifier + QStringLiteral(".completion"));
    // Registered while the row is built, so the task's own default is in place before
    // selectionState() first reads it.
    OPXMaintenancePreferences::userDefaults().registerDefaults(
        {{selectionKeyForObject(*task), task->defaultSelectionState()}});
    row.representedObject = std::move(task);
    return row;
}

QString OPXTaskUIObject::selectionKeyForObject(const OPXMaintenanceObject &task)
{
    // For example, "com.orlanex.maintenance.spotlight.selectionState".
    return task.taskIdentifier() + QStringLiteral(".selectionState");
}

qint64 OPXTaskUIObject::selectionState() const
{
    tw::UserDefaults &defaults = OPXMaintenancePreferences::userDefaults();
    const QString key = selectionKeyForObject(*representedObject);
    // When the defaults hold nothing for the key, 1 is written and then returned, so this getter
    // can change the defaults.
    if (!defaults.objectForKey(key).isValid())
        defaults.setInteger(key, 1);
    return defaults.integerForKey(key);
}

void OPXTaskUIObject::setSelectionState(qint64 state) const
{
    OPXMaintenancePreferences::userDefaults().setInteger(selectionKeyForObject(*representedObject), state);
}

QDateTime OPXTaskUIObject::lastRunnedDate() const
{
    return representedObject->lastRunnedDate();
}

void OPXTaskUIObject::setLastRunnedDate(const QDateTime &date)
{
    representedObject->setLastRunnedDate(date);
}
