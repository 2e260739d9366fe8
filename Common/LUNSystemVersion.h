#pragma once
// The operating system's version and comparisons with a version string.
//
// The version is the "ProductVersion" of <root>/System/Library/CoreServices/
// SystemVersion.plist (a Mac volume mounted as the system root, or a test
// fixture). Without that file the system answers kModernSystemVersion, a
// recent release, so that every version gate takes its current branch; that
// fallback is not cached, so a file that appears later is still read. A read
// value is kept for the rest of the process.
//
// Class operations only; any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <optional>

class LUNCOMMON_EXPORT LUNSystemVersion {
public:
    static inline const QString kModernSystemVersion = QStringLiteral("10.15.7");

    static QString version();
    // The file's own version; nullopt when no file provides one (no fallback).
    static std::optional<QString> productVersion();
    // < 0, 0, > 0: the OS version compared with the argument.
    static int compareVersion(const QString &version);
    static bool isVersionLessThan(const QString &version);
    static bool isVersionLessThanOrEqualTo(const QString &version);
    static bool isVersionGreaterThan(const QString &version);
    static bool isVersionGreaterThanOrEqualTo(const QString &version);
    static bool isVersionEqualTo(const QString &version);

    // Compares two strings in which runs of digits compare by numeric value
    // ("10.9" < "10.10"); a string that is a prefix of the other is lower
    // ("10.10" < "10.10.0").
    static int compareNumerically(const QString &left, const QString &right);

    // Forgets the kept version (tests that change the system root).
    static void resetCachedVersion();
};
