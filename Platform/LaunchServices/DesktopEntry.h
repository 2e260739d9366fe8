#pragma once
// A desktop entry file (the freedesktop key-file format of *.desktop,
// mimeapps.list and autostart entries): named groups of key=value lines.
//
// Reading keeps every group and key as written (locale suffixes such as
// "Name[de]" are part of the key) and unescapes the values (\s \n \t \r \\;
// a backslash before any other character is kept); only spaces and tabs
// around keys and values are dropped, other white space is part of them.
// Comments, blank lines and lines outside a group are skipped, and when a key
// repeats within a group the first one counts. Reading is linear in the text,
// and what is read writes back to the same groups, keys and values. Writing escapes the values and
// puts groups and keys in the order they were first set.
//
// Exec values are a second layer: after unescaping, an Exec line is a list of
// arguments. The format quotes them in double quotes, with \" \` \$ and a
// doubled backslash escaped inside; the launchers in use (GLib's, dex, KDE's,
// systemd's) also take single quotes and backslash escapes outside quotes,
// and entries use them. splitExec() reads an Exec line as GLib's launchers
// do; quoteExecArgument() writes an argument in a form all of them read back
// unchanged. Field codes ('%f', '%%' …) are left to the caller.
//
// A value type; no I/O besides read() and write().

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tw {

class DesktopEntry {
public:
    static inline const QString kMainGroup = QStringLiteral("Desktop Entry");

    // nullopt when the file cannot be opened.
    static std::optional<DesktopEntry> read(const QString &path);
    static DesktopEntry fromText(const QString &text);

    bool hasGroup(const QString &group) const;
    // The keys of a group with their unescaped values (empty when absent).
    QHash<QString, QString> group(const QString &group = kMainGroup) const;
    // The keys of a group in the order they were read or first set.
    QStringList keys(const QString &group = kMainGroup) const;
    QString value(const QString &key, const QString &group = kMainGroup) const;
    // Sets the key, replacing its value in place when it is already there.
    void setValue(const QString &key, const QString &value, const QString &group = kMainGroup);

    QString toText() const;
    // Replaces the file atomically; false (and nothing changed) on failure.
    bool write(const QString &path) const;

    static QString escapeValue(const QString &value);
    static QString unescapeValue(const QString &value);
    // One Exec argument, quoted where it holds a reserved character (see
    // above), with '%' doubled so it is not taken for a field code.
    static QString quoteExecArgument(const QString &argument);
    // The arguments of an (unescaped) Exec value with their quoting removed;
    // nullopt when a quote is left open or the line ends in a lone backslash.
    static std::optional<QStringList> splitExec(const QString &exec);

private:
    struct Group {
        QString name;
        QList<std::pair<QString, QString>> entries; // unescaped
    };
    const Group *findGroup(const QString &name) const;

    QList<Group> m_groups;
};

} // namespace tw
