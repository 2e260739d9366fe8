/*
 * Keeps one battery-profile setting in step with the profile it belongs to: the setters store the
 * new value locally, then pick the profile field from the half's energy-source type and the
 * parameter's kind. Without a profile owner the value stays local, and without a half the type is
 * -1, which matches neither branch, so again nothing reaches the profile. Both owners have to be
 * set before a write that should reach it.
 */
#include "Classes/Plugins/Battery/QVProfileParameter.h"

#include "Classes/Plugins/Battery/QVEnergySourceTypeOfProfileObject.h"
#include "Classes/Plugins/Battery/QVProfileObject.h"
#include "Platform/Foundation/StringTable.h"

QVProfileParameter::QVProfileParameter(qint32 type, qint32 kind)
    : m_type(type)
    , m_kind(kind)
{
}

QString QVProfileParameter::keyForKind(qint32 kind)
{
    switch (kind) {
    case QVProfileParameterNoName: return QStringLiteral("ParameterHasNoName");
    case QVProfileParameterBrightness: return QStringLiteral("Brightness");
    case QVProfileParameterVolume: return QStringLiteral("Volume");
    case QVProfileParameterWifiState: return QStringLiteral("WifiState");
    case QVProfileParameterBluetoothState: return QStringLiteral("BluetoothState");
    case QVProfileParameterCanChangeWiFiBluetooth: return QStringLiteral("CanChangeWiFiBluetooth");
    default: return {};
    }
}

QString QVProfileParameter::profileParameterStringName() const
{
    const QString key = keyForKind(m_kind);
    // A kind outside 0 to 5 stops here with a null string instead of reaching the string table;
    // kind 0 does have a key and is looked up.
    return key.isNull() ? QString() : tw::localizedString(key);
}

qint32 QVProfileParameter::energySourceType() const
{
    return m_energySourceTypeOwner ? m_energySourceTypeOwner->typeOfEnergySource() : -1;
}

void QVProfileParameter::setValue(double value)
{
    // Narrowing comes first so that value() and the number handed to the profile agree: 0.1 is
    // kept and passed on as about 0.1000000015.
    m_value = float(value);
    if (!m_profileOwner)
        return;
    const double stored = double(m_value);
    const qint32 half = energySourceType();
    if (half == QVEnergySourceBattery) {
        if (m_kind == QVProfileParameterBrightness)
            m_profileOwner->setBatteryBrightness(stored);
        else if (m_kind == QVProfileParameterVolume)
            m_profileOwner->setBatteryVolume(stored);
    } else if (half == QVEnergySourcePowerAdapter) {
        if (m_kind == QVProfileParameterBrightness)
            m_profileOwner->setPowerAdapterBrightness(stored);
        else if (m_kind == QVProfileParameterVolume)
            m_profileOwner->setPowerAdapterVolume(stored);
    }
}

void QVProfileParameter::setIsChecked(bool checked)
{
    m_isChecked = checked;
    if (!m_profileOwner)
        return;
    const qint32 half = energySourceType();
    if (half == QVEnergySourceBattery) {
        // Kinds 0 to 2 fall to the default: the flag is kept here and no profile field is written.
        switch (m_kind) {
        case QVProfileParameterWifiState: m_profileOwner->setWifiBatteryState(checked); break;
        case QVProfileParameterBluetoothState: m_profileOwner->setBluetoothBatteryState(checked); break;
        case QVProfileParameterCanChangeWiFiBluetooth: m_profileOwner->setCanChangeWiFiBluetoothBattery(checked); break;
        default: break;
        }
    } else if (half == QVEnergySourcePowerAdapter) {
        switch (m_kind) {
        case QVProfileParameterWifiState: m_profileOwner->setWifiPowerAdapterState(checked); break;
        case QVProfileParameterBluetoothState: m_profileOwner->setBluetoothPowerAdapterState(checked); break;
        case QVProfileParameterCanChangeWiFiBluetooth:
            m_profileOwner->setCanChangeWiFiBluetoothPowerAdapter(checked);
            break;
        default: break;
        }
    }
}
