#pragma once
// Which programs the root helper serves, as one rule both sides apply: the
// helper to each peer it accepts, the main application to itself before it
// asks anyone for a password.
//
// Root (and the helper's own user) is always served. Any other user must be
// an administrator (a member of the sudo, wheel or admin group) running an
// executable inside an installed bundle (…/X.app/Contents/MacOS/…) whose
// files, from the bundle folder down to the executable and its Info.plist,
// are owned by root and writable by neither group nor others, and whose
// CFBundleIdentifier the helper's authorised-clients list names. A bundle
// its user can change cannot be trusted with root. The helper also looks at
// the code such a peer runs, before each of its requests (foreignCodeIn).
//
// Thread-safe; reads the user database and the file system on every call.

#include "Platform/Foundation/Error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace tw::sm {

// A member of the sudo, wheel or admin group (by the user's group list).
bool isAdministrator(uid_t uid, gid_t gid);

// Whether the kernel vouches for the owners of the files of a file system,
// known by the device its files report (st_dev) or, for a device the mount
// table does not name (btrfs subvolumes, overlay layers), by the mount the
// file lies on (statx's mount id): not a FUSE file system (fuse, fuse.*,
// fuseblk: its daemon says who owns what) and not a mount a user made (the
// table's user, user= or user_id= options; libmount's utab recording user
// or user=; an fstab line with user, users, owner or group that names it,
// by its mount point or its device as mount(8) matches them, or of which it
// cannot be told; either of udisks2's records naming a user other than
// root; a loop device whose backing file, reached without following a
// link, is not root's alone, on such a mount, or is not the file (device
// and inode) the loop device holds). A file on no mount the table shows is
// not vouched for. Reads the mount table (HardwareRoots' proc) and the
// records of UserMounts.h (its run, etc, var, dev and sys).
bool fileSystemVouchesForOwners(dev_t device, std::optional<quint64> mountId);

// A real file (mustBeFile) or folder, not a link, owned by root and not
// writable by group or others, on a file system that vouches for its owners.
bool isRootOwnedAndProtected(const QString &path, bool mustBeFile);

// Why a running process executes code that is not root's alone: the first
// file mapped executable into it (/proc/<pid>/maps) that is not owned by
// root, that group or others may write, that lies on a file system that
// does not vouch for its owners (known by the mapping's device before the
// file is looked at), or that cannot be looked at;
// empty when there is none. Data files mapped without execution are not
// code; mappings of no file (anonymous memory, [vdso]) are not looked at.
QString foreignCodeIn(pid_t pid);

// The identifier of the protected bundle an executable lies in, or an empty
// string (with *reason) when it lies in none.
QString protectedBundleIdentifier(const QString &executable, QString *reason = nullptr);

// The identifiers named by the `identifier "…"` clauses of requirement
// strings (the helper's SMAuthorizedClients).
QStringList identifiersFromRequirements(const QStringList &requirements);

// Whether the helper serves the program `executable` run by uid/gid with
// `authorisedIdentifiers`; empty when it does, else why not.
QString clientRefusal(uid_t uid, gid_t gid, const QString &executable, const QStringList &authorisedIdentifiers);

// The main application's side: whether the helper a bundle carries will
// serve this process (its effective user, its executable). None when it
// will; otherwise an error ("CFErrorDomainLaunchd", authorisation failure)
// whose description tells the user why nothing can be removed from this
// copy and what to run instead.
OptionalError checkThisProcessIsServed(const QString &bundledHelper);

// The same for a given user and executable; `applicationsFolder` is where
// an installed copy belongs (<root>/Applications).
OptionalError checkClient(uid_t uid, gid_t gid, const QString &userName, const QString &executable,
                          const QStringList &authorisedIdentifiers, const QString &applicationsFolder);

} // namespace tw::sm
