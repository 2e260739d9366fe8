#pragma once
// The running system's name as its release file gives it: PRETTY_NAME of
// <etc root>/os-release ("Debian GNU/Linux 12 (bookworm)"), with the file's
// shell-style quoting and escapes undone; nullopt when the file is missing
// or names none. Any thread.

#include <QString>
#include <optional>

namespace tw {

std::optional<QString> operatingSystemPrettyName();
// The same, from the text of an os-release file.
std::optional<QString> prettyNameFromOsRelease(const QString &text);

} // namespace tw
