#pragma once
// One setting of one half of a battery profile: a live view of the matching
// profile field. Writing `value` (kinds 1, 2) or `isChecked` (kinds 3 to 5)
// stores it here and writes it through to the owner profile's field for the
// half's energy-source type (1 battery, 0 power adapter).
//
// Owned by its half (QVEnergySourceTypeOfProfileObject); both back-references
// are plain pointers. Whoever keeps a parameter beyond the tree (an editor
// cell) holds it through QVProfileObject::retainedParameter(), which keeps the
// whole profile alive. Main thread.

#include <QString>

class QVProfileObject;
class QVEnergySourceTypeOfProfileObject;

enum QVProfileParameterKind : qint32 {
    QVProfileParameterNoName = 0,
    QVProfileParameterBrightness = 1,
    QVProfileParameterVolume = 2,
    QVProfileParameterWifiState = 3,
    QVProfileParameterBluetoothState = 4,
    QVProfileParameterCanChangeWiFiBluetooth = 5,
};

class QVProfileParameter {
public:
    QVProfileParameter() = default;
    QVProfileParameter(qint32 type, qint32 kind);

    QVProfileObject *profileOwner() const { return m_profileOwner; }
    void setProfileOwner(QVProfileObject *owner) { m_profileOwner = owner; }
    QVEnergySourceTypeOfProfileObject *energySourceTypeOwner() const { return m_energySourceTypeOwner; }
    void setEnergySourceTypeOwner(QVEnergySourceTypeOfProfileObject *owner) { m_energySourceTypeOwner = owner; }

    qint32 profileParameterType() const { return m_type; }
    void setProfileParameterType(qint32 type) { m_type = type; }
    qint32 profileParameterEnumName() const { return m_kind; }
    void setProfileParameterEnumName(qint32 kind) { m_kind = kind; }
    // The kind's localised name; a null string for a kind outside 0..5.
    QString profileParameterStringName() const;
    // The string-table key of a kind; a null string outside 0..5.
    static QString keyForKind(qint32 kind);

    bool isChecked() const { return m_isChecked; }
    void setIsChecked(bool checked);
    float value() const { return m_value; }
    // Stored as single precision; the owner's field gets that value widened.
    void setValue(double value);

private:
    qint32 energySourceType() const;

    QVProfileObject *m_profileOwner = nullptr;
    QVEnergySourceTypeOfProfileObject *m_energySourceTypeOwner = nullptr;
    qint32 m_type = 0;
    qint32 m_kind = QVProfileParameterNoName;
    bool m_isChecked = false;
    float m_value = 0;
};
