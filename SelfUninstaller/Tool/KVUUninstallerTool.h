#pragma once
// The root removal tool "Uninstaller": removes the product as its bundle's
// "Uninstaller.plist" says. It is started as root (by pkexec, or directly by
// root) with exactly four arguments: -config <plist> -keepUserData 1|0.
//
// Nothing is touched before everything has been checked: the arguments, the
// configuration file (the plist beside the tool itself, a plain file, not a
// link) and every entry in it must be the product's own: labels, bundle
// identifiers and preference domains are plain names starting with
// "com.zavrin.Tidewell"; paths, once "~" (the user's home) and ".." are
// resolved, lie below ~/Library/{Application Support, Caches, Logs, Saved
// Application State, Containers} or <root>/Library/{Application Support,
// Caches, Logs}, inside an entry named "Tidewell" or "com.zavrin.Tidewell…".
// Otherwise the tool exits with kRefused and removes nothing.
//
// The user is the one pkexec names (PKEXEC_UID, home from the user database,
// never $HOME), else the caller with $HOME. Removal order: the user's running
// status-menu helpers (ended by pid: those of the product's bundle, and
// copies of them an update replaced while they ran); each daemon (job
// stopped, its systemd unit disabled and removed, job plist, installed helper
// and supervisor, the record of the folders its installations made, its state
// folder <root>/Library/Application Support/<label>, service sockets, pid
// file, the record of the processes it authorised); the
// product's polkit policy; agents' job plists; the user's autostart entries
// that point into the product's bundle; the application entries Default Apps
// made in the user's applications folder (tidewell-*.desktop, marked
// X-Tidewell-DefaultApps=true, plain files only; the lines of the user's
// MIME applications lists that name them stay, and the desktop passes over
// them); "Paths"; unless user data is kept,
// "Preferences" and "OptionalPaths"; the product's bundle that encloses the
// tool, when it carries "com.zavrin.Tidewell" and lies in <root>/Applications
// or ~/Applications; the user's runtime folder <root>/tmp/tidewell-<uid>
// (when it is the user's); last the folders the installations recorded
// making and those of the user's Library the product noted making (see
// Platform/Foundation/MadeFolders.h), each only when it is empty. Every
// removal goes through LUNFileOperations::removeItem (a link is removed,
// never followed) but for
// the files in system folders (systemd unit, polkit policy, sockets, pid
// file), which are unlinked only as what they must be; what is absent counts
// as removed.
//
// When user data is kept, the tool then reports on its standard output (see
// SelfUninstaller/KVUKeptFolders.h) the folders of the kept paths in the
// user's home that the user could not remove.
//
// Exit: kDone, kSomeFailed (each failure on standard error) or kRefused.
// Never 126 or 127, which the launcher reads as pkexec's own.

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <sys/types.h>

namespace KVUUninstallerTool {

enum Exit { kDone = 0, kSomeFailed = 1, kRefused = 2 };

struct User {
    uid_t uid = 0;
    QString home;
    QString configHome; // the XDG configuration folder
    QString dataHome;   // the XDG data folder
};

struct Plan {
    User user;
    bool keepUserData = false;
    QString productBundle; // the bundle enclosing the tool (always set)
    bool removeProductBundle = false;
    QStringList agents, daemons, loginItems, preferences;
    QStringList paths, optionalPaths; // absolute, resolved
};

// A label, identifier or domain of the product: a plain name of letters,
// digits, ".", "-" and "_" starting with "com.zavrin.Tidewell".
bool isProductName(const QString &name);

// The path with "~" as `home` and "." / ".." resolved, when it lies in one of
// the product's places; nothing otherwise.
std::optional<QString> productPath(const QString &path, const QString &home, const QString &root);

// The user the tool works for, from its environment.
std::optional<User> currentUser();

// Checks the arguments (without the program name), the configuration file and
// its entries. `toolFolder` is the folder holding the running tool.
std::optional<Plan> makePlan(const QStringList &arguments, const QString &toolFolder, const User &user,
                             QString *reason);

// The topmost folders in the kept paths of the user's home (none unless user
// data is kept) that the user could not remove: each one that is not the
// user's and has entries (a restore point keeps the owner of what was set
// aside). Reached without following links, never looked into once reported,
// and never on another file system than the kept path's.
QByteArrayList unremovableKeptFolders(const Plan &plan);

// Carries the plan out and reports the unremovable kept folders; kDone or
// kSomeFailed.
int execute(const Plan &plan);

// The whole tool: what main() runs.
int run(const QStringList &arguments);

} // namespace KVUUninstallerTool
