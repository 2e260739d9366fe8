#pragma once
// The edit sheet's battery half (battery fields of the profile).

#include "Classes/Plugins/Battery/ui/QVProfileHalfController.h"

#include "Platform/Foundation/StringTable.h"

class QVBatteryProfileController : public QVProfileHalfController {
    Q_OBJECT
public:
    explicit QVBatteryProfileController(QWidget *parent = nullptr)
        : QVProfileHalfController(Fields::Battery, tw::localizedString(QStringLiteral("Battery")), parent)
    {
    }
};
