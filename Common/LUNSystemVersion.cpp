/*
 * Reads the system version from a property list, keeps it for later calls and compares it with
 * other version strings. The isVersion tests go through compareVersion, which fetches the version
 * and passes it to compareNumerically. A mutex guards the kept string, but the file is read
 * outside it.
 */
#include "Common/LUNSystemVersion.h"

#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/SearchPaths.h"

#include <mutex>

namespace {
std::mutex g_versionMutex;
// Empty means that nothing is kept yet.
QString g_cachedVersion;

// Limited to 0-9 because the comparison orders digit runs by length and code unit, which would not
// hold across the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
} // namespace

QString LUNSystemVersion::version()
{
    {
        // The lock ends with this block: the mutex is not recursive and is taken again below.
        // Threads that arrive together may each read the file, and the last one's value is kept.
        std::lock_guard lock(g_versionMutex);
        if (!g_cachedVersion.isEmpty())
            return g_cachedVersion;
    }
    const std::optional<QString> read = productVersion();
    if (!read)
        return kModernSystemVersion;
    std::lock_guard lock(g_versionMutex);
    g_cachedVersion = *read;
    return g_cachedVersion;
}

std::optional<QString> LUNSystemVersion::productVersion()
{
    const QVariant plist = tw::readPropertyListFile(
        tw::rootPath(QStringLiteral("/System/Library/CoreServices/SystemVersion.plist")));
    const QVariant value = plist.toMap().value(QStringLiteral("ProductVersion"));
    // A missing key gives an invalid variant, and a number is refused rather than converted.
    // Refusing empty text keeps the cache's empty state unambiguous.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void LUNSystemVersion::resetCachedVersion()
{
    std::lock_guard lock(g_versionMutex);
    g_cachedVersion.clear();
}

int LUNSystemVersion::compareNumerically(const QString &left, const QString &right)
{
    // Walks both strings in step. For "10.9" and "10.10" the runs "10" and the dots are equal,
    // then "9" is shorter than "10", so the answer is -1.
    qsizetype i = 0, j = 0;
    while (i < left.size() && j < right.size()) {
        if (isAsciiDigit(left.at(i)) && isAsciiDigit(right.at(j))) {
            // Stops before the last digit of a run, so "007" becomes "7" and "0" stays "0".
            while (i < left.size() - 1 && left.at(i) == QLatin1Char('0') && isAsciiDigit(left.at(i + 1)))
                ++i;
            while (j < right.size() - 1 && right.at(j) == QLatin1Char('0') && isAsciiDigit(right.at(j + 1)))
                ++j;
            qsizetype ei = i, ej = j;
            while (ei < left.size() && isAsciiDigit(left.at(ei)))
                ++ei;
            while (ej < right.size() && isAsciiDigit(right.at(ej)))
                ++ej;
            // Without leading zeros the longer run is the larger number.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            // Runs of equal length sort as text just as they do as numbers, so no integer
            // conversion can overflow.
            const int digits = QStringView(left).mid(i, ei - i).compare(QStringView(right).mid(j, ej - j));
            if (digits != 0)
                return digits < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (left.at(i) != right.at(j))
            return left.at(i) < right.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one string is used up here, and the one with text left over is the higher.
    if (i < left.size())
        return 1;
    if (j < right.size())
        return -1;
    return 0;
}

int LUNSystemVersion::compareVersion(const QString &other)
{
    return compareNumerically(version(), other);
}

bool LUNSystemVersion::isVersionLessThan(const QString &v) { return compareVersion(v) < 0; }
bool LUNSystemVersion::isVersionLessThanOrEqualTo(const QString &v) { return compareVersion(v) <= 0; }
bool LUNSystemVersion::isVersionGreaterThan(const QString &v) { return compareVersion(v) > 0; }
bool LUNSystemVersion::isVersionGreaterThanOrEqualTo(const QString &v) { return compareVersion(v) >= 0; }
bool LUNSystemVersion::isVersionEqualTo(const QString &v) { return compareVersion(v) == 0; }
