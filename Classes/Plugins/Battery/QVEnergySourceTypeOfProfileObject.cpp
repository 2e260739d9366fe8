/*
 * Builds the four parameters of one half and keeps their back-references in step with the half's
 * own owner. The parameters are created once, in the constructor, and live as long as the half, so
 * the raw pointers handed out are valid only for that time.
 */
#include "Classes/Plugins/Battery/QVEnergySourceTypeOfProfileObject.h"

QVEnergySourceTypeOfProfileObject::QVEnergySourceTypeOfProfileObject(QVProfileObject *owner)
{
    // Must come first: the two calls below loop over m_parameters and would have no effect on an
    // empty list.
    createAllProfileParametersWithEmptyValue();
    setProfileOwner(owner);
    setForAllProfileParametersEnergySourceTypeOwner(this);
}

QVEnergySourceTypeOfProfileObject::~QVEnergySourceTypeOfProfileObject()
{
    // Clears the owner in the parameters too, while they still exist; the vector is destroyed only
    // after this body.
    setProfileOwner(nullptr);
}

void QVEnergySourceTypeOfProfileObject::setProfileOwner(QVProfileObject *owner)
{
    if (owner == m_profileOwner)
        return;
    m_profileOwner = owner;
    setForAllProfileParametersProfileOwner(owner);
}

QList<QVProfileParameter *> QVEnergySourceTypeOfProfileObject::profileParametersArray() const
{
    QList<QVProfileParameter *> parameters;
    for (const auto &parameter : m_parameters)
        parameters.append(parameter.get());
    return parameters;
}

void QVEnergySourceTypeOfProfileObject::createAllProfileParametersWithEmptyValue()
{
    // The first number is 1 for the two levels and 0 for the two on/off states. The order here is
    // the order profileParametersArray() returns.
    const std::pair<qint32, qint32> parameters[] = {{1, QVProfileParameterBrightness},
                                                    {1, QVProfileParameterVolume},
                                                    {0, QVProfileParameterWifiState},
                                                    {0, QVProfileParameterBluetoothState}};
    for (const auto &[type, kind] : parameters)
        m_parameters.push_back(std::make_unique<QVProfileParameter>(type, kind));
}

void QVEnergySourceTypeOfProfileObject::setForAllProfileParametersEnergySourceTypeOwner(
    QVEnergySourceTypeOfProfileObject *owner)
{
    for (const auto &parameter : m_parameters)
        parameter->setEnergySourceTypeOwner(owner);
}

void QVEnergySourceTypeOfProfileObject::setForAllProfileParametersProfileOwner(QVProfileObject *owner)
{
    for (const auto &parameter : m_parameters)
        parameter->setProfileOwner(owner);
}
