#pragma once
// A completion of the helper's file manager that a test waits for, a
// bounded time, from another thread. Header-only.

#include "LUNFileManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tw::test {

class FileManagerAnswer {
public:
    LUNFileManager::Completion completion()
    {
        return [this](const QString &, const tw::OptionalError &error) {
            std::lock_guard lock(m_lock);
            m_answered = true;
            m_error = error;
            m_changed.notify_all();
        };
    }
    // Whether the answer came within 30 s.
    bool wait()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_answered; });
    }
    bool answered()
    {
        std::lock_guard lock(m_lock);
        return m_answered;
    }
    tw::OptionalError error()
    {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_answered = false;
    tw::OptionalError m_error;
};

} // namespace tw::test
