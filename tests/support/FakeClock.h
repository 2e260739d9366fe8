/*
 * Installs an override whose lambda reads a time held in shared state behind a mutex, so a change
 * through set() or advance() is seen by code that asks the clock on another thread.
 */
#pragma once
// A settable clock for one test: replaces tw::Clock while it lives.
//   FakeClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
//   clock.advance(3600);

#include "Platform/Foundation/Clock.h"

#include <memory>
#include <mutex>

namespace tw::test {

class FakeClock {
public:
    explicit FakeClock(QDateTime start) : m_state(std::make_shared<State>())
    {
        m_state->now = std::move(start);
        // The lambda holds the state and not this object, so a call still running stays valid
        // while the FakeClock is destroyed.
        auto state = m_state;
        Clock::setOverride([state] {
            std::lock_guard lock(state->mutex);
            return state->now;
        });
    }
    // Clears the override without restoring an earlier one.
    ~FakeClock() { Clock::setOverride({}); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    void set(QDateTime when)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now = std::move(when);
    }
    void advance(qint64 seconds)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now = m_state->now.addSecs(seconds);
    }
    QDateTime now() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->now;
    }

private:
    struct State {
        std::mutex mutex;
        QDateTime now;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tw::test
