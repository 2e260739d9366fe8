/*
 * Reads the CFBundleVersion of the running helper and of the bundled copy through one helper
 * function, compares them, and drives the login-item service from the result. Nothing is cached,
 * so every call asks the service and the folder again and two calls in a row may answer
 * differently. setEnabled() ties the parts together: the comparison decides whether turning on has
 * anything to do.
 */
#include "core/OPXLoginItemController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/LaunchServices/LoginItems.h"

#include <QDir>

namespace {
std::optional<QString> versionFromBundle(const tw::Bundle &bundle)
{
    const QVariant version = bundle.infoDictionary().value(QStringLiteral("CFBundleVersion"));
    // Only a string counts as a version; a number or a missing key makes the version unknown.
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}
} // namespace

OPXLoginItemController::OPXLoginItemController(QString bundleIdentifier, tw::LoginItemService *service)
    : m_bundleIdentifier(std::move(bundleIdentifier)), m_service(service)
{
}

tw::LoginItemService &OPXLoginItemController::service() const
{
    return m_service ? *m_service : tw::LoginItemService::shared();
}

QString OPXLoginItemController::loginItemsDirectory() const
{
    return tw::Bundle::mainBundle().bundlePath() + QStringLiteral("/Contents/Library/LoginItems");
}

std::optional<QString> OPXLoginItemController::runningVersion() const
{
    const auto running = service().runningApplication(m_bundleIdentifier);
    if (!running)
        return std::nullopt;
    return versionFromBundle(tw::Bundle(running->bundlePath));
}

std::optional<QString> OPXLoginItemController::bundledVersion() const
{
    const QDir folder(loginItemsDirectory());
    std::optional<QString> version;
    // The loop does not stop at a match, so in name order the last one wins, even when its version
    // is unknown: "A.app" with "5" followed by a matching "B.app" without a version gives nullopt.
    for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const tw::Bundle bundle(folder.filePath(entry));
        if (bundle.bundleIdentifier() == m_bundleIdentifier)
            version = versionFromBundle(bundle);
    }
    return version;
}

bool OPXLoginItemController::isLatestVersionRunning() const
{
    const auto running = runningVersion();
    // An unknown running version answers false first; otherwise two unknown versions would compare
    // equal.
    return running && running == bundledVersion();
}

bool OPXLoginItemController::setEnabled(bool enabled)
{
    if (!enabled) {
        // Switched off, the helper goes away now, as its login job would.
        const bool accepted = service().setLoginItemEnabled(m_bundleIdentifier, false);
        // terminate() stands before accepted, so the helper is asked to quit even when the service
        // refused the switch-off.
        if (const auto running = service().runningApplication(m_bundleIdentifier))
            return service().terminate(*running) && accepted;
        return accepted;
    }
    if (isLatestVersionRunning())
        return true;
    if (const auto running = service().runningApplication(m_bundleIdentifier)) {
        if (!service().terminate(*running))
            return false;
    }
    // This answer is dropped; only the switch-on below decides the result.
    service().setLoginItemEnabled(m_bundleIdentifier, false);
    return service().setLoginItemEnabled(m_bundleIdentifier, true);
}
