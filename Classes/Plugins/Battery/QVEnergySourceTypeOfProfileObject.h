#pragma once
// One half of a battery profile as the profiles outline shows it: its energy
// source (1 battery, 0 power adapter) and its four parameters, Brightness,
// Volume, WifiState and BluetoothState, in that order. Owns its parameters;
// `profileOwner` is a plain back-reference passed on to every parameter.
// Main thread.

#include "Classes/Plugins/Battery/QVProfileParameter.h"

#include <QList>

#include <memory>
#include <vector>

enum QVEnergySourceType : qint32 {
    QVEnergySourcePowerAdapter = 0,
    QVEnergySourceBattery = 1,
};

class QVEnergySourceTypeOfProfileObject {
public:
    explicit QVEnergySourceTypeOfProfileObject(QVProfileObject *owner = nullptr);
    ~QVEnergySourceTypeOfProfileObject();
    QVEnergySourceTypeOfProfileObject(const QVEnergySourceTypeOfProfileObject &) = delete;
    QVEnergySourceTypeOfProfileObject &operator=(const QVEnergySourceTypeOfProfileObject &) = delete;

    QVProfileObject *profileOwner() const { return m_profileOwner; }
    void setProfileOwner(QVProfileObject *owner);
    qint32 typeOfEnergySource() const { return m_type; }
    void setTypeOfEnergySource(qint32 type) { m_type = type; }

    // The parameters in order; owned by the half.
    QList<QVProfileParameter *> profileParametersArray() const;

private:
    void createAllProfileParametersWithEmptyValue();
    void setForAllProfileParametersEnergySourceTypeOwner(QVEnergySourceTypeOfProfileObject *owner);
    void setForAllProfileParametersProfileOwner(QVProfileObject *owner);

    QVProfileObject *m_profileOwner = nullptr;
    qint32 m_type = 0;
    std::vector<std::unique_ptr<QVProfileParameter>> m_parameters;
};
