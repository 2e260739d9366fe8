#pragma once
// The processor's marketing name from /proc/cpuinfo (the first "model name"
// line; ARM kernels that have none give "Processor" or "cpu model"); nullopt
// when the file is unreadable or names no processor. Any thread.

#include <QString>
#include <optional>

namespace tw {

std::optional<QString> processorName();
// The same, from the text of a cpuinfo file.
std::optional<QString> processorNameFromCpuInfo(const QString &cpuinfo);

} // namespace tw
