#pragma once
// A desktop entry file (the freedesktop key-file format of *.desktop,
// mimeapps.list and autostart entries): named groups of key=value lines.
//
// The entry keeps the file's lines as they were read, bytes and all, and
// reads its groups and keys from them. Reading keeps every group and key as
// written (locale suffixes such as "Name[de]" are part of the key) and
// unescapes the values (\s \n \t \r \\; a backslash before any other
// character is kept); only spaces and tabs around keys and values are
// dropped, other white space is part of them. Comments, blank lines, lines
// without '=', lines outside a group and the keys under a broken header are
// not read (and kept), and when a key repeats within a group the last one
// counts, as in GLib's key-file reader (a group that repeats is one group).
// Reading is linear in the text.
//
// GLib reads a file only when each of its lines is blank, a comment, a group
// header or a key line under a group; one line of any other kind (a
// byte-order mark before the first header, a line without '=', a broken
// header, a key before the first group) and it ignores the whole file.
// glibRefusedLine() names the first such line; readers that answer for the
// desktop take such a file as absent.
//
// A change touches one line: setValue() rewrites the line of the key that
// counts (the last of a repeated key), else adds a line after the group's
// last key (or its header), else adds the group at the end; removeValue()
// takes the key's lines out. Every
// other line, in its order, is written back byte for byte, so a user's
// comments, unknown keys, lines this reader cannot make sense of and escapes
// it would write otherwise stay as they were. A new entry is written with groups and keys in the order they were
// first set.
//
// Exec values are a second layer: after unescaping, an Exec line is a list of
// arguments. The format quotes them in double quotes, with \" \` \$ and a
// doubled backslash escaped inside; the launchers in use (GLib's, dex, KDE's,
// systemd's) also take single quotes and backslash escapes outside quotes,
// and entries use them. splitExec() reads an Exec line as GLib's launchers
// do; quoteExecArgument() writes an argument in a form all of them read back
// unchanged. Field codes ('%f', '%%' …) are left to the caller.
//
// A value type; no I/O besides read(), write() and create().

#include <QByteArray>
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
    static DesktopEntry fromData(const QByteArray &data);
    static DesktopEntry fromText(const QString &text);

    bool hasGroup(const QString &group) const;
    // The groups, in the order they were read or first set.
    QStringList groups() const;
    // The keys of a group with their unescaped values (empty when absent).
    QHash<QString, QString> group(const QString &group = kMainGroup) const;
    // The keys of a group in the order they were read or first set.
    QStringList keys(const QString &group = kMainGroup) const;
    QString value(const QString &key, const QString &group = kMainGroup) const;
    // Sets the key, replacing its value in place when it is already there.
    void setValue(const QString &key, const QString &value, const QString &group = kMainGroup);
    // Takes out every line of the key, so no earlier line of a repeated key
    // comes to count in its place.
    void removeValue(const QString &key, const QString &group = kMainGroup);

    // The number (from 1) of the first line for which GLib's key-file
    // reader ignores the whole file; 0 when it reads the file.
    qsizetype glibRefusedLine() const { return m_refusedLine; }
    // Why GLib ignores the file at `path`, a sentence for the user; empty
    // when it reads it.
    QString glibRefusal(const QString &path) const;

    // The file's bytes: every line as read, with the changes made since.
    QByteArray toData() const;
    QString toText() const;
    // Replaces the file atomically; where the path is a symbolic link, the
    // file it leads to is replaced and the link stays. False (and nothing
    // changed) on failure, with the reason in `reason` when given.
    bool write(const QString &path, QString *reason = nullptr) const;
    // Writes a new file; fails when anything stands at the path already
    // (a link included), so no one's file is ever replaced.
    bool create(const QString &path, QString *reason = nullptr) const;

    static QString escapeValue(const QString &value);
    static QString unescapeValue(const QString &value);
    // One Exec argument, quoted where it holds a reserved character (see
    // above), with '%' doubled so it is not taken for a field code.
    static QString quoteExecArgument(const QString &argument);
    // The arguments of an (unescaped) Exec value with their quoting removed;
    // nullopt when a quote is left open or the line ends in a lone backslash.
    static std::optional<QStringList> splitExec(const QString &exec);

private:
    struct Key {
        QString name;
        QString value; // unescaped
        qsizetype line = 0;
    };
    struct Group {
        QString name;
        QList<Key> keys; // the ones that count, in the file's order
        qsizetype lastLine = 0; // its last key's line, else its first header's
    };
    void parse();
    const Group *findGroup(const QString &name) const;
    void insertLine(qsizetype at, const QByteArray &line);
    void appendLine(const QByteArray &line);

    // The file's lines without their '\n'; the last one is empty when the
    // file ends with a line break.
    QList<QByteArray> m_lines;
    QList<Group> m_groups;
    qsizetype m_refusedLine = 0;
};

} // namespace tw
