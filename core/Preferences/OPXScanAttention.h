#pragma once
// Counts the scans running in the application and asks for the user's
// attention as they end, when the user wants it:
//   frequency 0  after every scan,
//   frequency 1  only when no scan is running any more,
//   any other    never.
// The kind of request (0 critical: until the user activates the application;
// 10 informational: once) is handed to the requester.
//
// Thread-safe counting (one mutex); the request runs after the lock is
// released, on the caller's thread (the main thread in this application).

#include <QMutex>
#include <functional>

struct OPXScanAttentionSettings {
    bool requestsUserAttention = false;
    quint64 requestUserAttentionType = 10;
    qint64 requestUserAttentionFrequency = 0;
};

class OPXScanAttention {
public:
    using SettingsSource = std::function<OPXScanAttentionSettings()>;
    using Requester = std::function<void(quint64 type)>;

    OPXScanAttention(SettingsSource settings, Requester requester);

    void scanDidStart();
    // A stop without a matching start is ignored (the count never wraps).
    void scanDidStop();
    quint64 scanCount() const;
    bool isScanning() const { return scanCount() != 0; }

    // Whether a scan ending with `runningAfterStop` scans left asks for attention.
    static bool shouldRequestAttention(const OPXScanAttentionSettings &settings, quint64 runningAfterStop);

    void setRequester(Requester requester);

private:
    SettingsSource m_settings;
    Requester m_requester;
    mutable QMutex m_mutex;
    quint64 m_scanCount = 0;
};
