#pragma once
// The jobs loaded in the system domain, as job dictionaries (each with its
// "Label"):
//  - every job plist of <root>/Library/LaunchDaemons, in file-name order;
//  - "com.apple.periodic-<name>" for daily, weekly and monthly while
//    <etc>/cron.<name> exists and a scheduler runs those folders: with
//    systemd as the init process, "cron.service" or "anacron.timer" is
//    active (asked on systemd's D-Bus manager); without systemd, a process
//    named cron, crond or anacron runs.
// When the scheduler cannot be asked (no system bus, no readable process
// table) there is no list at all: callers then take every job as loaded.
//
// /etc and /proc come from tw::HardwareRoots. Tests replace the systemd
// question with setUnitActiveQuery. Blocking (a D-Bus call of at most a few
// seconds); any thread.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tw::sm {

std::optional<QList<QVariantMap>> copyAllSystemJobDictionaries();

// Answers whether a systemd unit is active; nullopt when systemd cannot be
// asked. An empty function restores the D-Bus question.
using UnitActiveQuery = std::function<std::optional<bool>(const QString &unit)>;
void setUnitActiveQuery(UnitActiveQuery query);

} // namespace tw::sm
