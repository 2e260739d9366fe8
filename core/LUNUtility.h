#pragma once
// The computer's name as the user sees it (device name of the desktop
// settings, else the host name); the empty string when there is none.

#include <QString>

class LUNUtility {
public:
    static QString computerName();
};
