/*
 * Holds one process-wide pointer to the requests in use and gives the interface its fallbacks.
 * Callers go through current(), which picks the installed object or the standard one. The listed
 * variants drop the listing and forward to the plain requests, so a subclass that overrides only
 * the pure virtuals still answers them.
 */
#include "OPXRemovalRequests.h"

#include "core/Backups/QVFilesBackupUnit.h"

#include <atomic>

// The standard requests (privileged file manager and backup store) live in
// OPXStandardRemovalRequests.cpp (the shared file manager and backup store).
OPXRemovalRequests &standardRemovalRequests();

namespace {
std::atomic<OPXRemovalRequests *> g_installed{nullptr};
}

OPXRemovalRequests &OPXRemovalRequests::current()
{
    // A single load into a local, so the pointer tested is the pointer returned even if
    // setCurrent() runs in between.
    if (OPXRemovalRequests *installed = g_installed.load())
        return *installed;
    return standardRemovalRequests();
}

void OPXRemovalRequests::setCurrent(OPXRemovalRequests *requests)
{
    // current() hands out a reference to this object, so it must stay alive until another pointer
    // or null is stored.
    g_installed.store(requests);
}

std::shared_ptr<QVFilesBackupUnit> OPXRemovalRequests::createBackupUnitForOwner(const QVBackupOwner &)
{
    return nullptr;
}

void OPXRemovalRequests::removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &, Completion completion,
                                      const QVariantMap &userInfo)
{
    removeFile(url, std::move(completion), userInfo);
}

void OPXRemovalRequests::moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                              const std::optional<tw::ListedEntry> &, Completion completion,
                                              const QVariantMap &userInfo)
{
    moveIntoBackup(unit, url, std::move(completion), userInfo);
}

void OPXRemovalRequests::noteLeftInPlace(const std::shared_ptr<QVFilesBackupUnit> &unit, const QString &original)
{
    if (unit)
        unit->noteLeftInPlace(original);
}
