#pragma once
// Property lists embedded in an executable. A privileged helper carries its
// Info plist and its launchd job plist inside its own file, each as the XML
// bytes of an ELF section ("__info_plist" / "__launchd_plist" by tradition,
// ".tw_info_plist" / ".tw_launchd_plist" here). Reading them needs no
// execution of the file.
//
// Free functions; any thread. Anything that is not a readable ELF file with
// the section answers empty / nullopt.

#include "Platform/ServiceManagement/ElfFile.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tw::sm {

inline const QString kInfoPlistSection = QStringLiteral(".tw_info_plist");
inline const QString kLaunchdPlistSection = QStringLiteral(".tw_launchd_plist");

// Where the named section of an ELF file (32- or 64-bit, either byte order)
// lies in the file; nullopt when the file has no such section with contents.
std::optional<ElfSection> elfSection(const QString &path, const QString &sectionName);
// Its raw bytes; empty when the file has no such section.
QByteArray elfSectionData(const QString &path, const QString &sectionName);

QVariantMap embeddedInfoPlist(const QString &executablePath);
QVariantMap embeddedLaunchdPlist(const QString &executablePath);

// "CFBundleVersion" of the embedded Info plist, when it is a string.
std::optional<QString> bundleVersionOfExecutable(const QString &executablePath);

} // namespace tw::sm
