#pragma once
// The kernel's radio switches (rfkill). A radio of a type is on when one of
// its switches is neither soft- nor hard-blocked. States are read from
// <sys>/class/rfkill/*/{type,soft,hard}; a change of every switch of a type
// is written as one event to <dev>/rfkill (both roots from HardwareRoots).
// No state is kept; any thread.

#include <QString>

#include <optional>

namespace tw::rfkill {

enum class RadioType { WLAN, Bluetooth };

// True when any switch of the type is unblocked, false when every one is
// blocked, none when the kernel has no switch of that type.
std::optional<bool> radioPowered(RadioType type);

// Soft-blocks (off) or unblocks (on) every switch of the type. False when the
// control device cannot be opened or written (usually: not permitted).
bool setRadioPowered(RadioType type, bool on);

} // namespace tw::rfkill
