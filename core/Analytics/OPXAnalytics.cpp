/*
 * Builds screen view, event and timing hits and hands each to sendTrackerHit, which drops it on
 * opt-out or adds the client's tracker fields and sends it. Screen views leave their name in a
 * file-level variable that buildEventHit reads, so an event carries a screen only when a named
 * view was tracked earlier. Timing hits carry no screen name.
 */
#include "core/Analytics/OPXAnalytics.h"

#include "core/Analytics/OPXAnalyticsClient.h"

#include <cmath>

namespace {
std::optional<QString> g_currentScreenName;
}

void sendTrackerHit(const QVariantMap &hit)
{
    OPXAnalyticsClient &client = OPXAnalyticsClient::shared();
    if (client.optOut())
        return;
    QVariantMap full = hit;
    const QVariantMap fields = client.trackerFields();
    // Inserting into the copy replaces equal keys, so a tracker field wins over the hit's own
    // entry, and a non-empty tracker identifier wins over both.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        full.insert(it.key(), it.value());
    if (!client.trackerIdentifier().isEmpty())
        full.insert(kOPXAnalyticsTrackingIdKey, client.trackerIdentifier());
    client.send(full);
}

void trackScreenView(const QString &screenName)
{
    if (screenName.isEmpty())
        return;
    // Stored before the opt-out check in sendTrackerHit, so the name is current even when the hit
    // is dropped.
    g_currentScreenName = screenName;
    sendTrackerHit({{kOPXAnalyticsHitTypeKey, QStringLiteral("screenview")},
                    {kOPXAnalyticsScreenNameKey, screenName}});
}

QVariantMap buildEventHit(const QString &category, const QString &action, const QString &label,
                          const QVariant &value)
{
    QVariantMap hit{{kOPXAnalyticsHitTypeKey, QStringLiteral("event")},
                    {kOPXAnalyticsCategoryKey, category},
                    {kOPXAnalyticsActionKey, action},
                    {kOPXAnalyticsLabelKey, label}};
    if (value.isValid())
        hit.insert(kOPXAnalyticsValueKey, value);
    if (g_currentScreenName)
        hit.insert(kOPXAnalyticsScreenNameKey, *g_currentScreenName);
    return hit;
}

void trackEvent(const QString &category, const QString &action, const QString &label, const QVariant &value)
{
    sendTrackerHit(buildEventHit(category, action, label, value));
}

void trackTiming(const QString &category, const QString &name, const QString &label, double durationSeconds)
{
    // Written as a negated comparison so that NaN is rejected along with negative durations; zero
    // passes.
    if (!(durationSeconds >= 0))
        return;
    // For example, 0.0625 s is 62.5 ms and is sent as 63.
    const qint64 interval = std::llround(durationSeconds * 1000.0);
    sendTrackerHit({{kOPXAnalyticsHitTypeKey, QStringLiteral("timing")},
                    {kOPXAnalyticsCategoryKey, category},
                    {kOPXAnalyticsIntervalKey, interval},
                    {kOPXAnalyticsNameKey, name},
                    {kOPXAnalyticsLabelKey, label}});
}

std::optional<QString> currentScreenName()
{
    return g_currentScreenName;
}

void resetCurrentScreenName()
{
    g_currentScreenName.reset();
}
