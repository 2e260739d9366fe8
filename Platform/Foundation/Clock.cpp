/*
 * Answers the current time from one process-wide source that can be swapped; the source runs with
 * the mutex held, so it must not call back into Clock.
 */
#include "Platform/Foundation/Clock.h"

#include <mutex>

namespace tw {
namespace {
std::mutex clockMutex;
std::function<QDateTime()> &clockOverride()
{
    static std::function<QDateTime()> source;
    return source;
}
} // namespace

QDateTime Clock::now()
{
    std::lock_guard lock(clockMutex);
    if (clockOverride())
        return clockOverride()();
    return QDateTime::currentDateTime();
}

void Clock::setOverride(std::function<QDateTime()> source)
{
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(source);
}

} // namespace tw
