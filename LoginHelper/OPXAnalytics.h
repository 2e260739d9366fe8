#pragma once
// Sets up the helper's usage analytics so that its hits count under the main
// application's identity and follow the main application's opt-out: the
// client identifier is registered from the main application's domain, the
// opt-out is the opposite of its "OPXAllowTracking" (missing or not a
// Boolean: allowed), read at creation and again on every
// "com.orlanex.preferences". The tracker is "TW-30128847-05" and every hit
// carries the helper bundle's "LUNBundleInstallerID".
//
// Created once at launch and kept. Main thread.

#include <QObject>
#include <QString>
#include <optional>

class OPXAnalytics : public QObject {
    Q_OBJECT
public:
    explicit OPXAnalytics(QObject *parent = nullptr);
    ~OPXAnalytics() override;

    static QString CFBundleID();
    static bool allowTracking();
    static std::optional<QString> clientID();
    static std::optional<QString> bundleInstallerID();
    static void registerDefaults();

private:
    void preferencesChanged();
};
