#pragma once
// Which items the application pickers of the tools accept: an application
// bundle (a folder whose name ends ".app") on a mounted native local disk
// that is not a symbolic link. Anything else is refused with the error the
// picker shows ("OPXErrorDomain" 101). Any thread.

#include "Platform/Foundation/Error.h"

#include <QString>

namespace QVApplicationPicker {

inline const QString kErrorDomain = QStringLiteral("OPXErrorDomain");
constexpr qint64 kNotLocalDiskError = 101;

// Whether the picker lets the user choose (or browse into) the item.
bool shouldEnable(const QString &path);
// nullopt when the item may be chosen.
tw::OptionalError validate(const QString &path);

} // namespace QVApplicationPicker
