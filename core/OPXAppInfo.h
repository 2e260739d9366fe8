#pragma once
// The main application's own facts, read from its bundle's information
// property list on every call. Class operations; any thread.

#include <QString>
#include <QVariant>

class OPXAppInfo {
public:
    static QString name();            // CFBundleName
    static QString buildVersion();    // CFBundleVersion
    static QString releaseVersion();  // CFBundleShortVersionString
    static QString executableName();  // CFBundleExecutable
    // "LUNBundleInstallerID": the defaults domain of the installer, or empty.
    static QString installerID();
    // "ReminderWindowInterval" in seconds; 0 when absent.
    static double reminderWindowInterval();

    // The value as stored, whatever its type (the type the name suggests is
    // not checked); an invalid QVariant when absent.
    static QVariant numberForKey(const QString &key);
    static QVariant stringForKey(const QString &key);
    static QVariant objectForKey(const QString &key);
};
