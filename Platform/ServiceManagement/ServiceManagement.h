#pragma once
// Installing and finding privileged helpers and launchd-style jobs.
//
// A job is described by a launchd property list ("Label",
// "ProgramArguments", "MachServices", "KeepAlive", "RunAtLoad" …). The system
// domain's jobs are the plists in <root>/Library/LaunchDaemons, the user
// domain's those in ~/Library/LaunchAgents, one "<label>.plist" each.
//
// Blessing a helper (blessHelper) installs the executable that an
// application bundle carries in Contents/Library/LaunchServices/<label>:
//  1. its embedded Info plist must name the label as CFBundleIdentifier and
//     its embedded launchd plist must carry the label;
//  2. a running copy of the job is stopped;
//  3. the executable is copied to <root>/Library/PrivilegedHelperTools/<label>,
//     owned by root and writable by nobody else (mode 0544);
//  4. the embedded job, with ProgramArguments naming the installed copy as
//     seen from the system root ("/Library/PrivilegedHelperTools/<label>",
//     never with the root we run on in front), is written to
//     <root>/Library/LaunchDaemons/<label>.plist (root, 0644);
//  5. the job is started: as the systemd unit "<label>.service" when systemd
//     is the init process and the system root is "/", otherwise as a detached
//     daemon under the bundle's supervisor program (TidewellSupervisor, copied
//     to <root>/Library/PrivilegedHelperTools/<label>.supervisor, root, 0544;
//     it restarts the daemon on exit when KeepAlive is set), whose pid file is
//     <root>/var/run/<label>.pid;
//  6. the bundle's polkit policy (the product's actions, beside the helper)
//     is installed as <root>/usr/share/polkit-1/actions/<policy> (root,
//     0644), its programs' paths ("org.freedesktop.policykit.exec.path")
//     made those of this bundle, so that polkit knows the actions the helper
//     and the self-uninstaller ask about;
//  7. the call returns once every MachServices name accepts connections on
//     its service socket (at most 10 s).
// Steps 3 to 6 write the helper's copy last: its version (which carries a
// digest of the helper and of what is installed beside it, see
// HelperStamp.h) then stands for them all.
// Before step 3 the folders of installationFolders() that are missing are
// made (root, 0755) and recorded in createdFoldersRecordPath(), so that the
// self-uninstaller removes, once it has emptied them, exactly the folders
// the product made.
// Root does all this itself. For another user the bundle's helper does it:
// one step, "pkexec <bundled helper> --install <bundle> [--root <system
// root>]", which polkit authorises (the bless action once the policy is
// installed, pkexec's own action before), with or without systemd.
//
// Errors are in "CFErrorDomainLaunchd" with the service manager's codes.
// Blocking; any thread but the main thread should call blessHelper.

#include "Platform/Foundation/Error.h"
#include "Platform/ServiceManagement/Authorization.h"

#include <QString>
#include <QVariantMap>

namespace tw::sm {

enum class Domain { System, User };

inline const QString kSMErrorDomainLaunchd = QStringLiteral("CFErrorDomainLaunchd");
enum SMErrorCode : qint64 {
    kSMErrorInternalFailure = 2,
    kSMErrorAuthorizationFailure = 4,
    kSMErrorToolNotValid = 5,
    kSMErrorJobNotFound = 6,
    kSMErrorServiceUnavailable = 7,
    kSMErrorInvalidPlist = 10,
};

// The job dictionary of a label in a domain; empty when there is none or the
// label is not a plain name.
QVariantMap jobDictionary(Domain domain, const QString &label);

// "/Library/PrivilegedHelperTools/<label>" as a job names it, and the same
// under the system root we run on; the job plist path.
QString privilegedHelperSystemPath(const QString &label);
QString privilegedHelperPath(const QString &label);
// The program a job runs (the first "ProgramArguments" element, else
// "Program"), resolved under the system root once; empty when it names no
// absolute path.
QString jobProgramPath(const QVariantMap &job);
QString jobPlistPath(Domain domain, const QString &label);
// The detached daemon's pid file: <root>/var/run/<label>.pid.
QString daemonPidFilePath(const QString &label);

// The helper that a bundle carries: <bundle>/Contents/Library/LaunchServices/<label>.
QString bundledHelperPath(const QString &bundlePath, const QString &label);
// The daemon supervisor program a bundle carries beside its helper, and its
// installed copy: <root>/Library/PrivilegedHelperTools/<label>.supervisor.
QString bundledSupervisorPath(const QString &bundlePath);
QString privilegedSupervisorPath(const QString &label);

// The product's polkit policy: the copy a bundle carries beside its helper,
// and the installed one, <root>/usr/share/polkit-1/actions/<file> (polkit
// reads it only where the system root is "/").
QString bundledPolkitPolicyPath(const QString &bundlePath);
QString polkitPolicyPath();
// A bundle's policy as installed: each program path in the bundle
// ("/Applications/Tidewell.app/…" in the bundled copy) rewritten to lie in
// the bundle at `bundlePath`.
QByteArray polkitPolicyForBundle(const QByteArray &policy, const QString &bundlePath);

// The arguments that make the bundled helper install itself (run as root,
// through pkexec): <helper> --install <bundle> [--root <system root>].
inline const QString kInstallArgument = QStringLiteral("--install");
inline const QString kRootArgument = QStringLiteral("--root");
// The helper's side of them: blesses the bundle's helper as root; 0 on
// success, otherwise 1 with the reason on standard error (never 126 or 127,
// which are pkexec's own).
int installHelperFromArguments(const QString &label, const QStringList &arguments);

bool blessHelper(Domain domain, const QString &label, const QString &bundlePath,
                 const AuthorizationRef &authorization, Error *error = nullptr);

// A process of a test run (TIDEWELL_TEST_RUN is set in the environment of
// every program a test starts) installs, starts and stops the helper only
// under a temporary system root: one whose system root is the machine's own
// ends here, saying what it was about to do. Called by every step that would
// change the system's jobs (blessHelper, stopJob) and by the helper before it
// listens.
void stopTestRunOnMachineRoot(const char *what);

// The folders, as seen from the system root and parents first, that an
// installation makes when they are missing: the helper's and the job's
// folders, the helper's state folder's parent, the service sockets' folder
// and the polkit actions' folder.
QStringList installationFolders();
// Where an installation records the folders of that list it made:
// <root>/Library/PrivilegedHelperTools/<label>.folders (root, 0644), one
// per line; later installations add to it.
QString createdFoldersRecordPath(const QString &label);
// The recorded folders that are on the list, in the list's order.
QStringList createdFolders(const QString &label);

// Whether a process listens on the Unix socket bound at `path`, read from
// <procRoot>/net/unix: nothing connects, so no service is disturbed (the
// root helper asks polkit about every connection). The table is read to
// its end before it is looked at, and read again before a listener is said
// to be missing: read while other processes make and close sockets, a
// reading can skip lines.
bool isSocketListening(const QString &path, const QString &procRoot = QStringLiteral("/proc"));

// Whether an installed system job can be reached or is on its way: where
// systemd keeps our jobs, always; otherwise every MachServices socket is
// listened on, or the job's supervisor still runs (it starts the program
// again after an exit). False for a job that is not installed.
bool isJobRunning(const QString &label);

// Stops the job's running daemon (systemd unit or detached daemon); the
// installed files stay. False when it could not be stopped in time.
bool stopJob(const QString &label);

// The systemd path is taken: PID 1 is systemd and TIDEWELL_ROOT is unset.
bool usesSystemd();

} // namespace tw::sm
