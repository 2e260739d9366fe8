/*
 * Rebuilds the application registry in two steps, the second starting only if the first did not
 * fail. run() sends the root command and passes any note from it to refreshUserApplications(),
 * which runs the user's program on a pool thread. Each way out of the second step goes through its
 * finish function, which stamps the date and answers the caller. The program folders are shared by
 * all instances and guarded by a mutex.
 */
#include "Classes/Plugins/Maintenance/OPXLaunchServiceRebuilder.h"

#include "Platform/Foundation/BaseDirectories.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/CommandTable.h"
#include "Platform/Foundation/Dispatch.h"
#include "Platform/Foundation/SearchPaths.h"
#include "Platform/Foundation/Task.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

namespace {

QMutex g_foldersMutex;
QStringList g_userProgramFolders;

// Returns a copy made under the lock; an empty list stands for the standard folders.
QStringList userProgramFolders()
{
    QMutexLocker lock(&g_foldersMutex);
    return g_userProgramFolders.isEmpty() ? tw::CommandTable::defaultProgramFolders() : g_userProgramFolders;
}

// Two minutes, in milliseconds, for the user's program to finish.
constexpr int kUserStepTimeoutMs = 120000;

} // namespace

void OPXLaunchServiceRebuilder::setUserProgramFolders(const QStringList &folders)
{
    QMutexLocker lock(&g_foldersMutex);
    g_userProgramFolders = folders;
}

void OPXLaunchServiceRebuilder::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    const QString identifier = taskIdentifier();
    QPointer<OPXLaunchServiceRebuilder> self(this);
    taskExecutor()->executeScript(
        kTaskPath,
        {QStringLiteral("-kill"), QStringLiteral("-r"), QStringLiteral("-domain"), QStringLiteral("local"),
         QStringLiteral("-domain"), QStringLiteral("system"), QStringLiteral("-domain"), QStringLiteral("user")},
        [startBlock, identifier] {
            if (startBlock)
                startBlock(identifier);
        },
        [self, completionBlock](const std::optional<QString> &, const tw::OptionalError &rootError) {
            const tw::OptionalError error = rootCommandResult(rootError);
            // A failed or skipped root step ends the task here with its own result. Code 0 goes
            // on, since it is a success whose text is a note.
            if (!self || (error && error->code != 0)) {
                if (completionBlock)
                    completionBlock(error);
                return;
            }
            // Done, possibly in part: the helper's note says what it rebuilt.
            self->refreshUserApplications(error ? error->localizedDescription : QString(), completionBlock);
        });
}

void OPXLaunchServiceRebuilder::refreshUserApplications(const QString &rootNote, CompletionBlock completionBlock)
{
    const QString folder = tw::xdgDataHome() + QStringLiteral("/applications");
    QPointer<OPXLaunchServiceRebuilder> self(this);
    // Ends the second step. It is called on the main thread, as it touches the task object, and
    // still answers the caller when that object has gone.
    const auto finish = [self, rootNote, completionBlock](const tw::OptionalError &error) {
        if (self && !error)
            self->setLastRunnedDate(tw::Clock::now());
        // The condition groups as (error or no note): an error is passed on and hides the root
        // note, a success without a note gives none, and a success with one gives the note.
        if (completionBlock)
            completionBlock(error || rootNote.isEmpty() ? error : tw::OptionalError(doneWithNote(rootNote)));
    };
    if (!QFileInfo(folder).isDir()) {
        finish(std::nullopt); // the user has no applications of their own
        return;
    }
    const QString program = tw::CommandTable::findProgram(kUserProgram, userProgramFolders());
    if (program.isEmpty()) {
        // Nothing to refresh the user's part with; the root step rebuilt
        // what the machine has programs for.
        finish(std::nullopt);
        return;
    }
    // As the user, off the main thread: the root step ran in the helper.
    QThreadPool::globalInstance()->start([program, folder, finish] {
        tw::Task task(program, {folder});
        const tw::Task::Result result = task.run(kUserStepTimeoutMs);
        tw::OptionalError error = result.error;
        // An error from the task itself is kept as it is. Otherwise an exit status of 1, say,
        // becomes a POSIX-domain error with code 1, described by what the program wrote to
        // standard error or, if that is blank, by a sentence naming program and folder.
        if (!error && (result.crashed || result.exitStatus != 0)) {
            const QString text = QString::fromUtf8(result.standardError).trimmed();
            error = tw::Error(tw::kPOSIXErrorDomain, result.exitStatus,
                              text.isEmpty() ? QStringLiteral("%1 failed for %2.").arg(kUserProgram, folder) : text);
        }
        // Back to the main thread, because finish stamps the date on the task object.
        tw::dispatch::mainAsync([finish, error] { finish(error); });
    });
}

void OPXLaunchServiceRebuilder::cancelTask()
{
    // Targets the root command, by the path run() gave the executor.
    taskExecutor()->cancelOperationForPath(kTaskPath);
}
