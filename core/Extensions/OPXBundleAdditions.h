#pragma once
// Information-list queries of other applications' bundles, given by path or
// file URL, reading Contents/Info.plist straight from disk (nothing is
// loaded or cached). Free functions; any thread.

#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

std::optional<QVariantMap> infoDictionaryForURL(const QUrl &bundleURL);
std::optional<QString> bundleIdentifierForBundleUrl(const QUrl &bundleURL);
std::optional<QString> bundleNameForBundleUrl(const QUrl &bundleURL);
// <bundle>/Contents/MacOS/<CFBundleExecutable>, or the bundle's name without
// its extension when the list names no executable.
QString executablePathForBundleUrl(const QUrl &bundleURL);
// CFBundleShortVersionString when present and not empty, else CFBundleVersion.
std::optional<QString> bundleVersionForBundlePath(const QString &bundlePath);
// "com.apple.Safari" → "apple", "a.b" → "b", "Tool" → "Tool".
std::optional<QString> companyNameForBundlePath(const QString &bundlePath);
// "by Example, version: 2.1" (localised); the empty string for no path.
QString applicationDescriptionForBundlePath(const QString &bundlePath);
// The file-name extensions of the document types a bundle declares
// (CFBundleTypeExtensions); each once.
QSet<QString> fileExtensionsForInfoPlist(const QVariantMap &infoDictionary);
