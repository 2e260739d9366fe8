#pragma once
// The analytics entry points the tools call: screen views, events and
// timings, sent through OPXAnalyticsClient. A screen view remembers its name
// as the current screen; later events carry it until the next named screen
// view. Main thread (the current screen name is not locked).
//
// Hit dictionary keys: "hitType" ("screenview", "event", "timing"),
// "screenName", "category", "action", "label", "value", "interval" (ms),
// "name".

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

inline const QString kOPXAnalyticsHitTypeKey = QStringLiteral("hitType");
inline const QString kOPXAnalyticsScreenNameKey = QStringLiteral("screenName");
inline const QString kOPXAnalyticsCategoryKey = QStringLiteral("category");
inline const QString kOPXAnalyticsActionKey = QStringLiteral("action");
inline const QString kOPXAnalyticsLabelKey = QStringLiteral("label");
inline const QString kOPXAnalyticsValueKey = QStringLiteral("value");
inline const QString kOPXAnalyticsIntervalKey = QStringLiteral("interval");
inline const QString kOPXAnalyticsNameKey = QStringLiteral("name");
inline const QString kOPXAnalyticsTrackingIdKey = QStringLiteral("trackingId");
// Tracker field: the installer identifier of the program sending the hit.
inline const QString kOPXAnalyticsAppInstallerIdKey = QStringLiteral("appInstallerId");

// Sends a built hit through the shared client unless it has opted out.
void sendTrackerHit(const QVariantMap &hit);
// An empty name sends nothing and keeps the current name.
void trackScreenView(const QString &screenName);
// The hit of an event with the current screen name (none before the first
// screen view). An invalid value is left out.
QVariantMap buildEventHit(const QString &category, const QString &action, const QString &label,
                          const QVariant &value = {});
void trackEvent(const QString &category, const QString &action, const QString &label, const QVariant &value = {});
// Milliseconds rounded half away from zero; a negative duration sends nothing.
void trackTiming(const QString &category, const QString &name, const QString &label, double durationSeconds);

std::optional<QString> currentScreenName();
// Forgets the current screen name (tests).
void resetCurrentScreenName();
