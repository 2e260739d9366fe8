#pragma once
// What a Quick Cleanup removal asks of the rest of the application: a restore
// point for a cleaner, the two file requests made for each item (remove it as
// root, or move it into the restore point), and closing the restore point
// afterwards. Each file request answers once, on the main thread, with the URL
// sent, an error or none, and the caller's user-info. The standard requests go
// through the privileged file manager and the backup store; tests install
// their own with setCurrent().
//
// Main thread: requests are made, and answered, there.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ListedEntry.h"

#include <QDateTime>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class OPXQuickCleanupPlugin;
struct QVBackupOwner;
class QVFilesBackupUnit;

class OPXRemovalRequests {
public:
    using Completion = std::function<void(const QUrl &url, const tw::OptionalError &error, const QVariantMap &userInfo)>;

    virtual ~OPXRemovalRequests() = default;

    // A new restore point carrying the cleaner's identifier, name and icon
    // name, recorded in the backup index at once; null when none could be made.
    virtual std::shared_ptr<QVFilesBackupUnit> createBackupUnit(const OPXQuickCleanupPlugin &cleaner) = 0;
    // The same for a tool that is no cleaner; null unless overridden.
    virtual std::shared_ptr<QVFilesBackupUnit> createBackupUnitForOwner(const QVBackupOwner &owner);
    // Ends the filling of the unit: complete, or dropped from the list when
    // nothing went into it (nothing without a unit).
    virtual void completeBackupUnit(const std::shared_ptr<QVFilesBackupUnit> &unit) = 0;
    // Writes the backup index.
    virtual void saveBackupIndex() = 0;

    virtual void removeFile(const QUrl &url, Completion completion, const QVariantMap &userInfo) = 0;
    // Moves the item into `unit` (the unit records where it came from).
    virtual void moveIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                Completion completion, const QVariantMap &userInfo) = 0;
    // The same with what the scan showed of the item (tw::ListedEntry), for
    // the remover to take only that; the answer's user-info then carries what
    // went and what stayed (tw::RemovalOutcome::kReplyKey). By default the
    // listing is left out.
    virtual void removeListed(const QUrl &url, const std::optional<tw::ListedEntry> &listed, Completion completion,
                              const QVariantMap &userInfo);
    virtual void moveListedIntoBackup(const std::shared_ptr<QVFilesBackupUnit> &unit, const QUrl &url,
                                      const std::optional<tw::ListedEntry> &listed, Completion completion,
                                      const QVariantMap &userInfo);
    // Records in `unit` what its item at `original` became when it was
    // changed in place after its copy went in (a thinned program), so that a
    // restore puts the copy back over exactly that.
    virtual void noteLeftInPlace(const std::shared_ptr<QVFilesBackupUnit> &unit, const QString &original);
    // The unit's creation date, which names the restore point.
    virtual QDateTime creationDate(const std::shared_ptr<QVFilesBackupUnit> &unit) const = 0;

    // The requests in use: the installed ones, else the standard ones.
    static OPXRemovalRequests &current();
    // Not owned; nullptr restores the standard requests.
    static void setCurrent(OPXRemovalRequests *requests);
};
