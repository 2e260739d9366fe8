/*
 * Turns the state of the cleanup driver into the status and size texts its screens show, and wraps
 * the lookup of strings and icons for them. setQCManager stores the driver and then calls the
 * managerDidChange hook, so an override finds the driver already in place. Both texts are worked
 * out from the driver on each call and kept nowhere, so a screen has to ask again after the driver
 * changes.
 */
#include "Classes/Plugins/QuickCleanup/ui/OPXQuickCleanupViewController.h"

#include "Common/LUNByteCountFormatter.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/StringTable.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/ui/Controls/OPXNamedImage.h"

OPXQuickCleanupViewController::OPXQuickCleanupViewController(QWidget *parent)
    : OPXBoxedViewController(parent)
{
}

OPXQuickCleanupViewController::~OPXQuickCleanupViewController() = default;

void OPXQuickCleanupViewController::setQCManager(std::shared_ptr<OPXQuickCleanupManager> manager)
{
    m_manager = std::move(manager);
    managerDidChange();
}

QString OPXQuickCleanupViewController::subtitleString() const
{
    if (!m_manager)
        return {};
    if (m_manager->isScanning())
        return localized(m_manager->containsItems() ? QStringLiteral("Scan is in progress…")
                                                    : QStringLiteral("Preparing for a scan…"));
    // With no scan running, any driver that does not report completion reads as cancelled.
    return localized(m_manager->isCompleted() ? QStringLiteral("Scan has completed")
                                              : QStringLiteral("Scan has been cancelled"));
}

QString OPXQuickCleanupViewController::spaceString() const
{
    // A running scan shows the size line even at zero bytes; the congratulations need a missing
    // driver, or no scan and a total of 0.
    if (m_manager && (m_manager->itemsSize() != 0 || m_manager->isScanning())) {
        return QStringLiteral("%1 %2").arg(localized(QStringLiteral("Total Junk Size")),
                                           LUNByteCountFormatter::stringFromByteCount(qint64(m_manager->itemsSize()), 0));
    }
    return localized(QStringLiteral("Congratulations! Nothing to remove"));
}

void OPXQuickCleanupViewController::track()
{
    trackScreenView(screenName());
}

QIcon OPXQuickCleanupViewController::iconNamed(const QString &name)
{
    return OPXIconNamed(name);
}

QString OPXQuickCleanupViewController::localized(const QString &key)
{
    return tw::localizedString(key);
}

QString OPXQuickCleanupViewController::localized(const QString &key, const QString &fallback)
{
    return tw::Bundle::mainBundle().localizedString(key, fallback, QString());
}
