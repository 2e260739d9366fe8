#pragma once
// The settings of one monitor: a copy of the dictionary stored under the
// monitor's key in the helper's standard user defaults, taken when the object
// is made (the registered default when nothing is stored; empty when the
// stored value is not a dictionary). Getters and setters touch the copy
// only; save() writes the whole copy back. An entry that is missing or of
// the wrong type reads as NO / 0 / none: a partial dictionary is not
// completed from the registered one.
//
// Main thread (the save fires the monitors' observations synchronously).

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class OPXPreferences {
public:
    // Registers the five monitors' default dictionaries in one registration.
    static void setUp();
    static QVariantMap registeredDefaults();

    explicit OPXPreferences(const QString &key);

    QString key() const { return m_key; }
    QVariantMap dictionary() const { return m_dictionary; }
    void setDictionary(const QVariantMap &dictionary) { m_dictionary = dictionary; }

    bool enabled() const;
    void setEnabled(bool enabled);
    bool notifies() const;
    void setNotifies(bool notifies);
    quint64 threshold() const;
    void setThreshold(quint64 threshold);
    // Invalid when missing.
    QDateTime lastNotificationDate() const;
    void setLastNotificationDate(const QDateTime &date);

    void save() const;
    QString description() const;

private:
    bool boolEntry(const QString &entry) const;

    QString m_key;
    QVariantMap m_dictionary;
};
