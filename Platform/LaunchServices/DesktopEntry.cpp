#include "Platform/LaunchServices/DesktopEntry.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>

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

DesktopEntry DesktopEntry::fromText(const QString &text)
{
    DesktopEntry entry;
    Group *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            current = nullptr;
            if (!line.endsWith(QLatin1Char(']')))
                continue; // a broken header: its keys belong to no group
            const QString name = line.mid(1, line.size() - 2);
            for (Group &group : entry.m_groups) {
                if (group.name == name)
                    current = &group;
            }
            if (!current) {
                entry.m_groups.append(Group{name, {}});
                current = &entry.m_groups.last();
            }
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const bool known = std::any_of(current->entries.cbegin(), current->entries.cend(),
                                       [&key](const auto &pair) { return pair.first == key; });
        if (!known)
            current->entries.append({key, unescapeValue(line.mid(equals + 1).trimmed())});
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
        else
            out += next;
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
