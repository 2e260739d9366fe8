#pragma once
// The application domain of one user-defaults domain, shared by every
// UserDefaults of that domain in the process: the stored dictionary plus the
// changes not yet written. Internal to UserDefaults.

#include "Platform/Foundation/Error.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QVariant>

#include <memory>

namespace tw {

class UserDefaultsStore : public QObject, public std::enable_shared_from_this<UserDefaultsStore> {
    Q_OBJECT
public:
    // The one store of a domain, created on first use.
    static std::shared_ptr<UserDefaultsStore> forDomain(const QString &domain);
    // Writes the pending changes of every live store.
    static void synchronizeAll();

    explicit UserDefaultsStore(const QString &domain);
    ~UserDefaultsStore() override; // writes pending changes

    QVariant value(const QString &key);
    QVariantMap values();
    // An invalid value removes the key.
    void setValue(const QString &key, const QVariant &value);
    bool synchronize(Error *error);

signals:
    void valueChanged(const QString &key);

private:
    void loadLocked();
    void scheduleAutosaveLocked();
    void autosave();
    bool writeLocked(Error *error);

    const QString m_domain;
    QString m_loadedPath;             // the file m_values came from
    QMutex m_mutex;
    bool m_loaded = false;
    bool m_autosaveScheduled = false;
    QVariantMap m_values;             // stored values with pending changes applied
    QMap<QString, QVariant> m_pending; // key → new value (invalid: removed)
};

} // namespace tw
