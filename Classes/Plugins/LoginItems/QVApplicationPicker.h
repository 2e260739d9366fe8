#pragma once
// Which items the application pickers of the tools accept, on a mounted
// local (not network) file system and not through a symbolic link:
//  - an application bundle (a folder whose name ends ".app");
//  - a desktop entry (a ".desktop" file whose type is "Application");
//  - a program (a regular file the user may execute).
// Anything else is refused with an error ("OPXErrorDomain") that names the
// real reason: not on a local disk (101), a link (102), not an application
// (103). Any thread.

#include "Platform/Foundation/Error.h"

#include <QString>

namespace QVApplicationPicker {

inline const QString kErrorDomain = QStringLiteral("OPXErrorDomain");
constexpr qint64 kNotLocalDiskError = 101;
constexpr qint64 kLinkError = 102;
constexpr qint64 kNotApplicationError = 103;

// Whether the picker lets the user browse into the folder (a local one).
bool shouldEnable(const QString &path);
// nullopt when the item may be chosen.
tw::OptionalError validate(const QString &path);

} // namespace QVApplicationPicker
