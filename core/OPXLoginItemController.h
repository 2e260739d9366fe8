#pragma once
// Turns a helper application inside the main bundle
// (Contents/Library/LoginItems) on or off as a login item, and makes sure
// the helper that runs is the copy inside the bundle: turning on when
// another version runs asks it to quit first, then turns the login item off
// and on again, which starts the bundled copy. Turning off also asks a
// running helper to quit.
//
// Main thread. Uses the process's login-item service unless given one.

#include <QString>
#include <optional>

namespace tw {
class LoginItemService;
}

class OPXLoginItemController {
public:
    explicit OPXLoginItemController(QString bundleIdentifier = {}, tw::LoginItemService *service = nullptr);

    QString bundleIdentifier() const { return m_bundleIdentifier; }

    // Whether the change was accepted (false also when a running helper that
    // had to quit did not).
    bool setEnabled(bool enabled);

    // The CFBundleVersion of the running helper's bundle, or nullopt.
    std::optional<QString> runningVersion() const;
    // The CFBundleVersion of the copy inside the main bundle (the last entry
    // of the login-items folder with our identifier), or nullopt.
    std::optional<QString> bundledVersion() const;
    bool isLatestVersionRunning() const;
    QString loginItemsDirectory() const;

private:
    tw::LoginItemService &service() const;

    QString m_bundleIdentifier;
    tw::LoginItemService *m_service;
};
