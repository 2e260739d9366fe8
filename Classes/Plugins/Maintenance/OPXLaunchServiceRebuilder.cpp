#include "Classes/Plugins/Maintenance/OPXLaunchServiceRebuilder.h"

#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

void OPXLaunchServiceRebuilder::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    runRootCommand(kTaskPath, {QStringLiteral("-kill"), QStringLiteral("-r"), QStringLiteral("-domain"), QStringLiteral("local"),
                                       QStringLiteral("-domain"), QStringLiteral("system"), QStringLiteral("-domain"), QStringLiteral("user")}, std::move(startBlock), std::move(completionBlock));
}

void OPXLaunchServiceRebuilder::cancelTask()
{
    taskExecutor()->cancelOperationForPath(kTaskPath);
}
