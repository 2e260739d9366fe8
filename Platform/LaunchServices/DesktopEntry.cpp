#include "Platform/LaunchServices/DesktopEntry.h"

#include "Platform/Foundation/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace tw {

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromData(file.readAll());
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

DesktopEntry DesktopEntry::fromData(const QByteArray &data)
{
    DesktopEntry entry;
    entry.m_lines = data.split('\n');
    entry.parse();
    return entry;
}

DesktopEntry DesktopEntry::fromText(const QString &text)
{
    return fromData(text.toUtf8());
}

void DesktopEntry::parse()
{
    // Groups and keys are looked up in hashes while reading, so a file of many
    // groups or keys reads in time linear in its size.
    m_groups.clear();
    QHash<QString, qsizetype> groupIndex;
    QSet<std::pair<qsizetype, QString>> keysSeen; // group index, key
    qsizetype current = -1;
    for (qsizetype number = 0; number < m_lines.size(); ++number) {
        const QString text = QString::fromUtf8(m_lines.at(number));
        const QStringView line = trimmedBlanks(text);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            current = -1;
            if (!line.endsWith(QLatin1Char(']')))
                continue; // a broken header: its keys belong to no group
            const QString name = line.sliced(1, line.size() - 2).toString();
            current = groupIndex.value(name, -1);
            if (current < 0) {
                current = m_groups.size();
                groupIndex.insert(name, current);
                m_groups.append(Group{name, {}, number});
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
        Group &group = m_groups[current];
        group.keys.append(Key{key, unescapeValue(trimmedBlanks(line.sliced(equals + 1)).toString()), number});
        group.lastLine = number;
    }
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

QStringList DesktopEntry::groups() const
{
    QStringList names;
    for (const Group &group : m_groups)
        names.append(group.name);
    return names;
}

QHash<QString, QString> DesktopEntry::group(const QString &group) const
{
    QHash<QString, QString> keys;
    if (const Group *found = findGroup(group)) {
        for (const Key &key : found->keys)
            keys.insert(key.name, key.value);
    }
    return keys;
}

QStringList DesktopEntry::keys(const QString &group) const
{
    QStringList names;
    if (const Group *found = findGroup(group)) {
        for (const Key &key : found->keys)
            names.append(key.name);
    }
    return names;
}

QString DesktopEntry::value(const QString &key, const QString &group) const
{
    if (const Group *found = findGroup(group)) {
        for (const Key &entry : found->keys) {
            if (entry.name == key)
                return entry.value;
        }
    }
    return {};
}

void DesktopEntry::insertLine(qsizetype at, const QByteArray &line)
{
    m_lines.insert(at, line);
}

// Adds a line at the end, before the final line break.
void DesktopEntry::appendLine(const QByteArray &line)
{
    if (m_lines.isEmpty())
        m_lines.append(QByteArray());
    if (m_lines.constLast().isEmpty())
        m_lines.insert(m_lines.size() - 1, line);
    else
        m_lines.append({line, QByteArray()});
}

void DesktopEntry::setValue(const QString &key, const QString &value, const QString &group)
{
    const QByteArray line = key.toUtf8() + '=' + escapeValue(value).toUtf8();
    if (const Group *found = findGroup(group)) {
        const auto same = std::find_if(found->keys.cbegin(), found->keys.cend(),
                                       [&key](const Key &entry) { return entry.name == key; });
        if (same != found->keys.cend()) {
            QByteArray &old = m_lines[same->line];
            old = old.endsWith('\r') ? line + '\r' : line; // a CRLF file keeps its line ends
        } else {
            const QByteArray &after = m_lines.at(found->lastLine);
            insertLine(found->lastLine + 1, after.endsWith('\r') ? line + '\r' : line);
        }
    } else {
        // A new group goes last, after a blank line when the file has lines.
        const bool hasLines = std::any_of(m_lines.cbegin(), m_lines.cend(), [](const QByteArray &l) { return !l.isEmpty(); });
        const qsizetype lastIndex = m_lines.isEmpty() ? -1 : m_lines.size() - (m_lines.constLast().isEmpty() ? 2 : 1);
        if (hasLines && lastIndex >= 0 && !QByteArray(m_lines.at(lastIndex)).trimmed().isEmpty())
            appendLine(QByteArray());
        appendLine('[' + group.toUtf8() + ']');
        appendLine(line);
    }
    parse();
}

void DesktopEntry::removeValue(const QString &key, const QString &group)
{
    const Group *found = findGroup(group);
    if (!found)
        return;
    for (const Key &entry : found->keys) {
        if (entry.name == key) {
            m_lines.removeAt(entry.line);
            parse();
            return;
        }
    }
}

QByteArray DesktopEntry::toData() const
{
    return m_lines.join('\n');
}

QString DesktopEntry::toText() const
{
    return QString::fromUtf8(toData());
}

bool DesktopEntry::write(const QString &path, QString *reason) const
{
    // Through a link to the file it leads to: the link is the user's.
    QString target = path;
    for (int hops = 0; QFileInfo(target).isSymLink(); ++hops) {
        if (hops == 40) {
            if (reason)
                *reason = QStringLiteral("\"%1\" leads through too many links.").arg(path);
            return false;
        }
        target = QFileInfo(target).symLinkTarget();
    }
    Error error;
    const bool written = writeFileAtomically(target, toData(), &error);
    if (!written && reason)
        *reason = error.localizedDescription;
    return written;
}

bool DesktopEntry::create(const QString &path, QString *reason) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (reason)
            *reason = QStringLiteral("\"%1\" couldn't be created: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = toData();
    if (file.write(data) != data.size() || !file.flush()) {
        if (reason)
            *reason = QStringLiteral("\"%1\" couldn't be written: %2").arg(path, file.errorString());
        file.remove();
        return false;
    }
    return true;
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
