/*
 * Hands the index rebuild to the base's root command path and cancels it through the same
 * executor, using the command's path.
 */
#include "Classes/Plugins/Maintenance/OPXSpotlightDatabaseRebuilder.h"

#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

void OPXSpotlightDatabaseRebuilder::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    runRootCommand(kTaskPath, {QStringLiteral("-E"), QStringLiteral("/")}, std::move(startBlock), std::move(completionBlock));
}

void OPXSpotlightDatabaseRebuilder::cancelTask()
{
    taskExecutor()->cancelOperationForPath(kTaskPath);
}
