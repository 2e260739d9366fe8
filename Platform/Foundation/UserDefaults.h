#pragma once
// User defaults: per-domain settings kept as one property list per domain in
// ~/Library/Preferences/<domain>.plist.
//
// A key is looked up in the argument domain ("-key value" launch arguments),
// then the application domain (the file plus this process's unsaved
// changes), then the registration domain (registerDefaults). Writes change
// the application domain in memory at once; synchronize() merges them into
// the file atomically (temporary file + rename) and picks up what other
// processes wrote meanwhile. Unsaved changes are also written shortly after
// they are made (on the application's thread, when it runs an event loop),
// when the last UserDefaults of a domain is destroyed and when the
// application quits.
//
// Every UserDefaults of one domain in this process shares one application
// domain, so a value set through one is seen at once through the others.
// Thread-safe: all members may be called from any thread. valueChanged is
// emitted on the thread that made the change (delivered queued to objects
// living elsewhere).
//
// Values are property-list values (see PropertyList.h); a value without a
// property-list form is refused with a warning. Domain names that could leave
// the Preferences folder ("/", "..") are refused: such a domain reads empty
// and never writes.

#include "Platform/Foundation/Error.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tw {

class UserDefaultsStore;

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process's own domain: the one set with setStandardDomain, else the
    // main bundle's identifier, else the application name. Its argument domain
    // comes from the application's command line.
    static UserDefaults &standard();
    // Call at start-up, before standard() is first used. A later call makes
    // standard() answer for the new domain from then on.
    static void setStandardDomain(const QString &domain);
    static QString standardDomain();

    explicit UserDefaults(const QString &domain, QObject *parent = nullptr);
    ~UserDefaults() override;

    QString domain() const;

    QVariant objectForKey(const QString &key) const;
    // An invalid QVariant removes the key.
    void setObject(const QString &key, const QVariant &value);
    void removeObject(const QString &key);

    // Typed readers, interpreting strings and numbers as the platform does
    // ("YES"/"true"/non-zero → true; "42" → 42). Absent or unsuitable → 0,
    // false, null.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;

    void setBool(const QString &key, bool value) { setObject(key, value); }
    void setInteger(const QString &key, qint64 value) { setObject(key, value); }
    void setDouble(const QString &key, double value) { setObject(key, value); }

    // Adds to (and overrides keys of) the registration domain of this object.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    // "-key value" pairs become the argument domain. A value that looks like
    // a property list in text ("(a, b)", "{k = v;}", "<0a0b>", "\"quoted\"",
    // an XML plist) is read as one; anything else is a string.
    void setArguments(const QStringList &arguments);
    static QVariantMap argumentDomainFromArguments(const QStringList &arguments);

    // The application domain as stored plus unsaved changes.
    QVariantMap persistentDomainForName() const;
    // Every key of the three domains, with the winning value.
    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes and re-reads the file. False when the write
    // failed (the changes stay pending); *error says why.
    bool synchronize(Error *error = nullptr);

    // A fresh read of a domain's file, as another process left it. Empty
    // when the file is missing, unreadable or not a dictionary.
    static QVariantMap persistentDomain(const QString &domain);
    // ~/Library/Preferences/<domain>.plist; empty for a refused name.
    static QString pathForDomain(const QString &domain);
    static bool isValidDomainName(const QString &domain);

signals:
    void valueChanged(const QString &key);

private:
    QVariant lookup(const QString &key) const;

    QString m_domain;
    std::shared_ptr<UserDefaultsStore> m_store;
    mutable QMutex m_mutex; // guards m_registration and m_arguments
    QVariantMap m_registration;
    QVariantMap m_arguments;
};

} // namespace tw
