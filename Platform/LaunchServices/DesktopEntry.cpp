#include "Platform/LaunchServices/DesktopEntry.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace tw {

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromText(QString::fromUtf8(file.readAll()));
}

namespace {

// The format's blanks are spaces and tabs (and the CR of a CRLF line end);
// other white space, a vertical tab or a no-break space, belongs to the value.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

DesktopEntry DesktopEntry::fromText(const QString &text)
{
    // Groups and keys are looked up in hashes while reading, so a file of many
    // groups or keys reads in time linear in its size.
    DesktopEntry entry;
    QHash<QString, qsizetype> groupIndex;
    QSet<std::pair<qsizetype, QString>> keysSeen; // group index, key
    qsizetype current = -1;
    for (const QStringView raw : QStringView(text).tokenize(QLatin1Char('\n'))) {
        const QStringView line = trimmedBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            current = -1;
            if (!line.endsWith(QLatin1Char(']')))
                continue; // a broken header: its keys belong to no group
            const QString name = line.sliced(1, line.size() - 2).toString();
            current = groupIndex.value(name, -1);
            if (current < 0) {
                current = entry.m_groups.size();
                groupIndex.insert(name, current);
                entry.m_groups.append(Group{name, {}});
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (current < 0 || equals <= 0)
            continue;
        const QString key = trimmedBlanks(line.first(equals)).toString();
        if (keysSeen.contains({current, key}))
            continue;
        keysSeen.insert({current, key});
        entry.m_groups[current].entries.emplaceBack(key, unescapeValue(trimmedBlanks(line.sliced(equals + 1)).toString()));
    }
    return entry;
}

const DesktopEntry::Group *DesktopEntry::findGroup(const QString &name) const
{
    for (const Group &group : m_groups) {
        if (group.name == name)
            return &group;
    }
    return nullptr;
}

bool DesktopEntry::hasGroup(const QString &group) const
{
    return findGroup(group) != nullptr;
}

QHash<QString, QString> DesktopEntry::group(const QString &group) const
{
    QHash<QString, QString> keys;
    if (const Group *found = findGroup(group)) {
        for (const auto &[key, value] : found->entries)
            keys.insert(key, value);
    }
    return keys;
}

QStringList DesktopEntry::keys(const QString &group) const
{
    QStringList names;
    if (const Group *found = findGroup(group)) {
        for (const auto &entry : found->entries)
            names.append(entry.first);
    }
    return names;
}

QString DesktopEntry::value(const QString &key, const QString &group) const
{
    if (const Group *found = findGroup(group)) {
        for (const auto &[name, value] : found->entries) {
            if (name == key)
                return value;
        }
    }
    return {};
}

void DesktopEntry::setValue(const QString &key, const QString &value, const QString &group)
{
    auto found = std::find_if(m_groups.begin(), m_groups.end(), [&group](const Group &g) { return g.name == group; });
    if (found == m_groups.end()) {
        m_groups.append(Group{group, {}});
        found = std::prev(m_groups.end());
    }
    for (auto &pair : found->entries) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    found->entries.append({key, value});
}

QString DesktopEntry::toText() const
{
    QString text;
    for (const Group &group : m_groups) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("[") + group.name + QStringLiteral("]\n");
        for (const auto &[key, value] : group.entries)
            text += key + QLatin1Char('=') + escapeValue(value) + QLatin1Char('\n');
    }
    return text;
}

bool DesktopEntry::write(const QString &path) const
{
    return writeFileAtomically(path, toText().toUtf8());
}

QString DesktopEntry::escapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Readers drop blanks around a value; blanks at its ends are escaped.
        if (c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1))
            out += QStringLiteral("\\s");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString DesktopEntry::unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += next;
        else
            out.append(c).append(next); // not an escape of the format: kept as written
    }
    return out;
}

namespace {

// The characters the format reserves in an Exec argument; an argument that
// holds one is quoted.
bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

} // namespace

QString DesktopEntry::quoteExecArgument(const QString &argument)
{
    // Each form is one that GLib's launchers, dex, KDE's and systemd's all
    // read back as the same argument: double quotes when nothing inside
    // needs an escape (dex takes a backslash inside them literally), else
    // single quotes when the argument holds no single quote or backslash,
    // else every reserved character escaped with a backslash outside quotes.
    // An argument with a line break keeps the format's own escapes.
    QString escapedPercent = argument;
    escapedPercent.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (argument.isEmpty())
        return QStringLiteral("\"\"");
    if (std::none_of(argument.begin(), argument.end(), isReservedInExec))
        return escapedPercent;
    const auto holds = [&argument](QStringView characters) {
        return std::any_of(argument.begin(), argument.end(), [characters](QChar c) { return characters.contains(c); });
    };
    const bool lineBreak = argument.contains(QLatin1Char('\n'));
    if (!holds(u"\"`$\\") && !lineBreak)
        return QLatin1Char('"') + escapedPercent + QLatin1Char('"');
    if (!holds(u"'\\") && !lineBreak)
        return QLatin1Char('\'') + escapedPercent + QLatin1Char('\'');
    QString quoted;
    if (lineBreak) {
        quoted = QStringLiteral("\"");
        for (const QChar c : escapedPercent) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        return quoted + QLatin1Char('"');
    }
    for (const QChar c : escapedPercent) {
        if (isReservedInExec(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted;
}

std::optional<QStringList> DesktopEntry::splitExec(const QString &exec)
{
    // As GLib's launchers split it (the shell's rules without expansions):
    // blanks (space, tab, line break) separate arguments; outside quotes a
    // backslash takes the next character as it is (and a backslash before a
    // line break joins the lines); single quotes take everything up to the
    // next single quote as it is; inside double quotes a backslash escapes
    // only '"', '`', '$', '\\' and a line break, and is kept before anything
    // else. Quoted and plain parts next to each other make one argument.
    QStringList words;
    QString current;
    bool inWord = false;
    const qsizetype size = exec.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = exec.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord)
                words.append(current);
            current.clear();
            inWord = false;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 == size)
                return std::nullopt; // nothing left to escape
            const QChar next = exec.at(++i);
            if (next != QLatin1Char('\n')) {
                current += next;
                inWord = true;
            }
        } else if (c == QLatin1Char('\'')) {
            const qsizetype close = exec.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                return std::nullopt;
            current += QStringView(exec).sliced(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == QLatin1Char('"')) {
            bool closed = false;
            for (++i; i < size; ++i) {
                const QChar inside = exec.at(i);
                if (inside == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (inside == QLatin1Char('\\') && i + 1 < size) {
                    const QChar next = exec.at(i + 1);
                    if (next == QLatin1Char('"') || next == QLatin1Char('`') || next == QLatin1Char('$')
                        || next == QLatin1Char('\\') || next == QLatin1Char('\n')) {
                        current += next;
                        ++i;
                        continue;
                    }
                }
                current += inside;
            }
            if (!closed)
                return std::nullopt;
            inWord = true;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(current);
    return words;
}

} // namespace tw
