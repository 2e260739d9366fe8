/*
 * Picks a command and its arguments by system version and runs it as root. The path and the
 * arguments both depend on usesDiscoveryutil(), so they always belong to the same command.
 */
#include "Classes/Plugins/Maintenance/OPXFlushDNSCache.h"

#include "Common/LUNSystemVersion.h"
#include "core/PrivilegedHelper/OPXPrivilegedTaskExecutor.h"

// Both ends are included: 10.10 and 10.10.3 give true, 10.10.4 gives false.
bool OPXFlushDNSCache::usesDiscoveryutil() const
{
    return LUNSystemVersion::isVersionGreaterThanOrEqualTo(QStringLiteral("10.10"))
           && LUNSystemVersion::isVersionLessThanOrEqualTo(QStringLiteral("10.10.3"));
}

QString OPXFlushDNSCache::taskPath() const
{
    return usesDiscoveryutil() ? QStringLiteral("/usr/sbin/discoveryutil") : QStringLiteral("/usr/bin/killall");
}

QStringList OPXFlushDNSCache::taskArguments() const
{
    if (usesDiscoveryutil())
        return {QStringLiteral("mdnsflushcache")};
    return {QStringLiteral("-HUP"), QStringLiteral("mDNSResponder")};
}

void OPXFlushDNSCache::run(StartBlock startBlock, CompletionBlock completionBlock)
{
    runRootCommand(taskPath(), taskArguments(), std::move(startBlock), std::move(completionBlock));
}

void OPXFlushDNSCache::cancelTask()
{
    // Commands are canceled by path, so this has to be the path run() used.
    taskExecutor()->cancelOperationForPath(taskPath());
}
