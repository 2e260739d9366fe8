/*
 * Configures the shared analytics client from preferences that belong to the main application,
 * read through its persistent domain. The constructor registers the client identifier, subscribes
 * to preference changes, then sets opt-out, tracker and installer field before it dispatches.
 * Later notifications refresh the opt-out alone; the identifier and installer field keep what they
 * were given at construction. The static readers hold no state and look the stored value up on
 * each call.
 */
#include "LoginHelper/OPXAnalytics.h"

#include "LoginHelper/OPXHelperConstants.h"
#include "core/Analytics/OPXAnalytics.h"
#include "core/Analytics/OPXAnalyticsClient.h"
#include "core/OPXConstants.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DistributedNotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"

namespace {

// A stored Boolean as the preferences reader takes it: a Boolean, a number,
// or the text "YES"/"NO"/"true"/"false"/a number.
std::optional<bool> booleanValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("no") || text == QLatin1String("false"))
            return false;
        // Numeric text counts by its value: " 0.0 " is trimmed, parses to 0 and gives false, so
        // allowTracking() is false and the client is opted out. Empty or other text fails to parse
        // and gives no value.
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number != 0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

OPXAnalytics::OPXAnalytics(QObject *parent) : QObject(parent)
{
    registerDefaults();
    tw::DistributedNotificationCenter::defaultCenter().addObserver(
        this, kOPXPreferencesNotification, [this](const QString &, const QVariantMap &) { preferencesChanged(); });
    OPXAnalyticsClient &client = OPXAnalyticsClient::shared();
    client.setOptOut(!allowTracking());
    client.setTrackerIdentifier(kOPXHelperAnalyticsTrackerIdentifier);
    const std::optional<QString> installer = bundleInstallerID();
    // Without an installer ID the field is set to an invalid QVariant, not to an empty string.
    client.setTrackerField(kOPXAnalyticsAppInstallerIdKey, installer ? QVariant(*installer) : QVariant());
    // Comes last, so that the opt-out is already in force when it runs.
    client.dispatch();
}

OPXAnalytics::~OPXAnalytics()
{
    // The observer's lambda captures this, so it must not outlive the object.
    tw::DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

QString OPXAnalytics::CFBundleID()
{
    return kOPXMainApplicationBundleIdentifier;
}

bool OPXAnalytics::allowTracking()
{
    const QVariant value = tw::UserDefaults::persistentDomain(CFBundleID()).value(kOPXAllowTrackingKey);
    return booleanValue(value).value_or(true);
}

std::optional<QString> OPXAnalytics::clientID()
{
    const QVariant value = tw::UserDefaults::persistentDomain(CFBundleID()).value(kOPXAnalyticsClientIdentifierKey);
    // A value of another type counts as absent and is not converted; registerDefaults() then
    // registers an empty string.
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QString> OPXAnalytics::bundleInstallerID()
{
    const QVariant value = tw::Bundle::mainBundle().objectForInfoDictionaryKey(kOPXBundleInstallerIDKey);
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void OPXAnalytics::registerDefaults()
{
    tw::UserDefaults::standard().registerDefaults(
        {{kOPXAnalyticsClientIdentifierKey, clientID().value_or(QString())}});
}

void OPXAnalytics::preferencesChanged()
{
    OPXAnalyticsClient::shared().setOptOut(!allowTracking());
}
