#pragma once
// The edit sheet's power-adapter half (power-adapter fields of the profile).

#include "Classes/Plugins/Battery/ui/QVProfileHalfController.h"

#include "Platform/Foundation/StringTable.h"

class QVPowerAdapterController : public QVProfileHalfController {
    Q_OBJECT
public:
    explicit QVPowerAdapterController(QWidget *parent = nullptr)
        : QVProfileHalfController(Fields::PowerAdapter, tw::localizedString(QStringLiteral("Power Adapter")), parent)
    {
    }
};
