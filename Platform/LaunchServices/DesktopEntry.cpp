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

QString DesktopEntry::quoteExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

std::optional<QStringList> DesktopEntry::splitExec(const QString &exec)
{
    QStringList words;
    QString current;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(current);
    return words;
}

} // namespace tw
