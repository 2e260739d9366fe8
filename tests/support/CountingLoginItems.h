#pragma once
// A login-item service that records each enabled state it is asked to set
// and finds no running helper.

#include "Platform/LaunchServices/LoginItems.h"

#include <QList>

namespace tw::test {

class CountingLoginItems : public tw::LoginItemService {
public:
    bool setLoginItemEnabled(const QString &, bool enabled) override
    {
        calls.append(enabled);
        return true;
    }
    std::optional<tw::RunningApplication> runningApplication(const QString &) override { return std::nullopt; }
    bool terminate(const tw::RunningApplication &) override { return true; }
    QList<bool> calls;
};

} // namespace tw::test
