#pragma once
// String tables: the "key" = "value"; files of a bundle's <lang>.lproj
// folders (Localizable.strings and others). The text may be UTF-8 (with or
// without BOM) or UTF-16 with a BOM, with /* */ and // comments and the
// usual escapes (\n \t \" \\ \Uxxxx, octal); binary and XML property-list
// tables (a dictionary of strings) are read too.
//
// A StringTable is an immutable value, safe to share between threads. A key
// the table lacks stands for itself.

#include "Platform/Foundation/Error.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

namespace tw {

class StringTable {
public:
    StringTable() = default;
    explicit StringTable(QHash<QString, QString> entries) : m_entries(std::move(entries)) {}

    // An empty table and *error when the data is not a table.
    static StringTable fromData(const QByteArray &data, Error *error = nullptr);
    static StringTable fromFile(const QString &path, Error *error = nullptr);

    bool contains(const QString &key) const { return m_entries.contains(key); }
    // The translation; the key itself when the table lacks it.
    QString value(const QString &key) const { return m_entries.value(key, key); }
    QString value(const QString &key, const QString &fallback) const { return m_entries.value(key, fallback); }
    const QHash<QString, QString> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QHash<QString, QString> m_entries;
};

// The main bundle's Localizable table: the user's language when the bundle
// has it, else English (the development region). A missing key stands for
// itself.
QString localizedString(const QString &key);
QString localizedString(const QString &key, const QString &table);

// A table's format with its "%@" placeholders filled, in order, by values
// (a placeholder without a value becomes empty).
QString stringWithFormat(const QString &format, const QStringList &values);

} // namespace tw
