/*
 * Gives the maintenance tasks their shared base: where the last-run date is kept, how a result is
 * sorted into done, skipped or failed, and how a command reaches the privileged helper. A root
 * task calls runRootCommand(), which hands the command to the current executor, stamps the date on
 * success and passes the answer through rootCommandResult() to the caller. The virtual
 * taskIdentifier() and lastRunKey() supply the names used for texts, start reports and storage.
 */
#include "Classes/Plugins/Maintenance/OPXMaintenanceObject.h"

#include "Classes/Plugins/Maintenance/OPXMaintenancePreferences.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/StringTable.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"
#include "Platform/Foundation/CommandTable.h"

#include <QPointer>

namespace {

// Process-wide override that taskExecutor() prefers while it is set; it is held as a plain pointer
// and is not deleted here.
OPXPrivilegedTaskExecutor *g_testExecutor = nullptr;

} // namespace

OPXMaintenanceObject::OPXMaintenanceObject(QObject *parent) : QObject(parent) {}

OPXMaintenanceObject::~OPXMaintenanceObject() = default;

// The base calls neither block, so a task must override this: OPXMaintenanceTasksExecutor moves on
// only when a completion arrives.
void OPXMaintenanceObject::run(StartBlock, CompletionBlock) {}

QDateTime OPXMaintenanceObject::lastRunnedDate() const
{
    // An empty key selects the member date, which is lost with the object; any other key selects
    // the stored preferences. The setter makes the same choice, so both sides stay in step.
    const QString key = lastRunKey();
    return key.isEmpty() ? m_lastRunnedDate : OPXMaintenancePreferences::sharedInstance().dateForKey(key);
}

void OPXMaintenanceObject::setLastRunnedDate(const QDateTime &date)
{
    const QString key = lastRunKey();
    if (key.isEmpty())
        m_lastRunnedDate = date;
    else
        OPXMaintenancePreferences::sharedInstance().setDate(key, date);
}

QString OPXMaintenanceObject::issuesText() const
{
    return tw::localizedString(taskIdentifier() + QStringLiteral(".issues"));
}

QString OPXMaintenanceObject::titleText()
{
    return tw::localizedString(QStringLiteral("Helps with these issues:"));
}

void OPXMaintenanceObject::setTaskExecutor(OPXPrivilegedTaskExecutor *executor)
{
    g_testExecutor = executor;
}

OPXPrivilegedTaskExecutor *OPXMaintenanceObject::taskExecutor()
{
    return g_testExecutor ? g_testExecutor : OPXPrivilegedTaskExecutor::defaultTaskExecutor();
}

tw::Error OPXMaintenanceObject::skippedError(const QString &reason)
{
    return tw::Error(QStringLiteral("OPXErrorDomain"), kTaskSkippedCode, reason);
}

tw::Error OPXMaintenanceObject::doneWithNote(const QString &note)
{
    return tw::Error(QStringLiteral("OPXErrorDomain"), 0, note);
}

bool OPXMaintenanceObject::isSkipped(const tw::OptionalError &error)
{
    // The domain is compared as well as the code, because another domain may use -4100 for
    // something else.
    return error && error->domain == QLatin1String("OPXErrorDomain") && error->code == kTaskSkippedCode;
}

bool OPXMaintenanceObject::isFailure(const tw::OptionalError &error)
{
    // For example, no error, code 0 and the -4100 skip all give false, while the -3000 that the
    // tasks executor reports after a cancel gives true.
    return error && error->code != 0 && !isSkipped(error);
}

tw::OptionalError OPXMaintenanceObject::rootCommandResult(const tw::OptionalError &error)
{
    // Only the helper's own skip code is translated; its description is kept as the reason.
    if (error && error->domain == tw::CommandTable::kErrorDomain && error->code == tw::CommandTable::Skipped)
        return skippedError(error->localizedDescription);
    return error;
}

void OPXMaintenanceObject::runRootCommand(const QString &path, const QStringList &arguments, StartBlock startBlock,
                                          CompletionBlock completionBlock)
{
    // Copied now so that the start block can still be given the identifier if the task is deleted
    // before the helper reports.
    const QString identifier = taskIdentifier();
    QPointer<OPXMaintenanceObject> self(this);
    taskExecutor()->executeScript(
        path, arguments,
        [startBlock, identifier] {
            if (startBlock)
                startBlock(identifier);
        },
        [self, completionBlock](const std::optional<QString> &, const tw::OptionalError &error) {
            // A deleted task gets no date, but its caller still gets the completion. Stamping
            // comes first so that the completion already reads the new date.
            if (self && (!error || error->code == 0))
                self->setLastRunnedDate(tw::Clock::now());
            if (completionBlock)
                completionBlock(rootCommandResult(error));
        });
}
