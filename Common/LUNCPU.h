#pragma once
// The processor's name ("Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"), or
// nullopt when the system names none. Any thread.

#include "LUNCommonExport.h"

#include <QString>
#include <optional>

class LUNCOMMON_EXPORT LUNCPU {
public:
    static std::optional<QString> name();
};
