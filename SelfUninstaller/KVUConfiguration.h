#pragma once
// The uninstall configuration ("Uninstaller.plist"), read once. Accessors
// answer the stored value, or nothing when the key, the file or the right
// type is missing; "Paths" and "OptionalPaths" come back standardised ("~"
// is the running user's home, "." and ".." resolved, no trailing slash).

#include <QStringList>
#include <QVariantMap>
#include <optional>

class KVUConfiguration {
public:
    explicit KVUConfiguration(const QString &path);

    bool isValid() const { return !m_dictionary.isEmpty(); }
    std::optional<QStringList> agents() const { return stringArray(QStringLiteral("Agents")); }
    std::optional<QStringList> daemons() const { return stringArray(QStringLiteral("Daemons")); }
    std::optional<QStringList> loginItems() const { return stringArray(QStringLiteral("LoginItems")); }
    std::optional<QStringList> applications() const { return stringArray(QStringLiteral("Applications")); }
    std::optional<QStringList> preferences() const { return stringArray(QStringLiteral("Preferences")); }
    std::optional<QStringList> paths() const;
    std::optional<QStringList> optionalPaths() const;
    std::optional<QString> dockIconLabel() const;

    static QStringList standardizedPaths(const QStringList &paths, const QString &home);

private:
    std::optional<QStringList> stringArray(const QString &key) const;
    QVariantMap m_dictionary;
};
