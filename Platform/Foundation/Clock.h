#pragma once
// The wall clock every date decision reads (backup expiry, reminders, "last
// scan" dates). Tests set and advance it through setOverride; production code
// never does.

#include <QDateTime>
#include <functional>

namespace tw {

class Clock {
public:
    static QDateTime now();
    // Replaces the clock for the whole process; an empty function restores it.
    static void setOverride(std::function<QDateTime()> source);
};

} // namespace tw
