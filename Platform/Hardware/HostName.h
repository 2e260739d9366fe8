#pragma once
// The computer's user-visible name: the PRETTY_HOSTNAME of /etc/machine-info
// (what desktop settings call the device name), else /etc/hostname; the empty
// string when neither gives one. Any thread.

#include <QString>

namespace tw {

QString computerName();

} // namespace tw
