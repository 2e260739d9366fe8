#pragma once
// The helper program's own Info and launchd property lists (XML), embedded
// in its executable in the ELF sections ".tw_info_plist" and
// ".tw_launchd_plist". Defined only in the helper program itself.

#include <QByteArray>

namespace HelperEmbeddedPlists {
QByteArray infoPlist();
QByteArray launchdPlist();
} // namespace HelperEmbeddedPlists
