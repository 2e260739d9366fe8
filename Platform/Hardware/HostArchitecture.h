#pragma once
// The machine's processor architecture as the universal-binary code names it:
// the kernel's machine name (uname's "machine", e.g. "x86_64") and the Mach-O
// CPU type that name stands for. Tests may pretend to run on another machine
// with setMachineNameOverride(). Free functions; any thread.

#include <QString>
#include <cstdint>

namespace tw {

// Mach-O CPU types the system knows by name.
constexpr int32_t kCPUTypeX86 = 7;
constexpr int32_t kCPUTypeARM = 12;
constexpr int32_t kCPUTypePowerPC = 18;
constexpr int32_t kCPUTypeX86_64 = 0x1000007;
constexpr int32_t kCPUTypeARM64 = 0x100000C;
constexpr int32_t kCPUTypePowerPC64 = 0x1000012;

// The kernel's machine name ("x86_64", "aarch64", "i686", ...); empty when it
// cannot be told.
QString hostMachineName();
// The Mach-O CPU type of an architecture name, -1 for an unknown name. Knows
// both the Mach-O names ("x86_64", "i386", "arm64", "ppc") and the Linux
// kernel's ("amd64", "i686", "aarch64", "ppc64", ...).
int32_t cpuTypeForArchitectureName(const QString &name);
// cpuTypeForArchitectureName(hostMachineName()).
int32_t hostCPUType();

// Tests: answer this machine name instead of the kernel's (empty: the kernel's).
void setMachineNameOverride(const QString &name);

} // namespace tw
