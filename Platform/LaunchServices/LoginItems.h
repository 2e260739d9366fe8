#pragma once
// The session's login-item service for helper applications that live inside
// the main application's bundle (<main>/Contents/Library/LoginItems/X.app).
//
// Here it is an XDG autostart entry: ~/.config/autostart/<identifier>.desktop
// whose Exec is the helper bundle's executable, with X-Tidewell-BundlePath
// and X-Tidewell-Hide keys. Turning an item on also starts the helper, as
// the desktop would at the next login. Running applications are the
// processes whose executable lies in a bundle (…/X.app/Contents/MacOS/…).
//
// One service is in use per process (shared(); tests install a fake).
// Methods may be called from any thread; nothing is thrown, failures answer
// false or nullopt and are logged.

#include "Platform/LaunchServices/DesktopEntry.h"
#include "Platform/LaunchServices/RunningApplications.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace tw {

class LoginItemService {
public:
    virtual ~LoginItemService();

    static LoginItemService &shared();
    // nullptr restores the XDG service.
    static void setShared(std::shared_ptr<LoginItemService> service);

    // Turns the login item of the helper with this bundle identifier on
    // (writing its entry and starting it) or off (removing the entry; a
    // running helper keeps running). False when the main bundle holds no
    // helper with that identifier, when an entry of that name stands that
    // this service did not write (one that stands for no helper of an
    // application's login items folder: it is left as it is), or when the
    // entry cannot be written or removed.
    virtual bool setLoginItemEnabled(const QString &bundleIdentifier, bool enabled) = 0;
    // The first running application with this bundle identifier; failing
    // that, the first of the user's own processes that runs a replaced copy
    // of the helper (see isReplacedCopyOf), so that an update of the main
    // bundle never leaves the old helper running beside a new one.
    virtual std::optional<RunningApplication> runningApplication(const QString &bundleIdentifier) = 0;
    // Asks it to quit and waits a little; false when it is still running.
    virtual bool terminate(const RunningApplication &application) = 0;
};

// Whether a running application is a copy of the helper bundle `helper`
// that was replaced since it started: its program was removed or replaced
// (the kernel marks it deleted under procRoot/<pid>/exe), its bundle is gone
// (so it carries no identifier), and it ran from a bundle of the helper's
// folder name, with the helper's executable name, in a
// Contents/Library/LoginItems folder (of an application, or of the copy of
// one that an update moved aside to remove it), as a process of `uid`.
bool isReplacedCopyOf(const RunningApplication &application, const QString &helperBundlePath, uid_t uid,
                      const QString &procRoot);

class XdgAutostartLoginItemService : public LoginItemService {
public:
    // launcher starts a program detached; the default uses QProcess.
    explicit XdgAutostartLoginItemService(std::function<bool(const QString &executable)> launcher = {});

    bool setLoginItemEnabled(const QString &bundleIdentifier, bool enabled) override;
    std::optional<RunningApplication> runningApplication(const QString &bundleIdentifier) override;
    bool terminate(const RunningApplication &application) override;

    // ~/.config/autostart
    static QString autostartDirectory();
    static QString entryPath(const QString &bundleIdentifier);
    // An autostart entry of ours: Type, Name, Exec, Terminal,
    // X-GNOME-Autostart-enabled, X-Tidewell-BundlePath and X-Tidewell-Hide.
    static DesktopEntry autostartEntry(const QString &name, const QString &execLine, const QString &bundlePath,
                                       bool hide);
    // The text of the entry for a helper bundle.
    static QString desktopEntry(const QString &name, const QString &executable, const QString &bundlePath);

private:
    std::function<bool(const QString &)> m_launcher;
};

} // namespace tw
